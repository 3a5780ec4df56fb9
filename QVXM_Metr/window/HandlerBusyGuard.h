#pragma once

// Re-entry guard of the operator handlers: takes the busy flag when it is clear and gives it
// back on every way out; a handler that finds the flag set does nothing.
class HandlerBusyGuard {
public:
    explicit HandlerBusyGuard(bool &busy) : flag(busy), owner(!busy)
    {
        if (owner)
            flag = true;
    }
    ~HandlerBusyGuard()
    {
        if (owner)
            flag = false;
    }
    HandlerBusyGuard(const HandlerBusyGuard &) = delete;
    HandlerBusyGuard &operator=(const HandlerBusyGuard &) = delete;

    // False when another handler held the flag: the caller must return at once.
    explicit operator bool() const { return owner; }

    // Gives the flag back before the handler ends, so that a message box it shows last does
    // not hold the other handlers off.
    void ReleaseEarly()
    {
        if (owner)
            flag = false;
    }

private:
    bool &flag;
    const bool owner;
};

// Sets the busy flag for a block whose control changes must not reach the handlers, and
// clears it at the end of the block whatever it was before.
class HandlerBusyHold {
public:
    explicit HandlerBusyHold(bool &busy) : flag(busy) { flag = true; }
    ~HandlerBusyHold() { flag = false; }
    HandlerBusyHold(const HandlerBusyHold &) = delete;
    HandlerBusyHold &operator=(const HandlerBusyHold &) = delete;

private:
    bool &flag;
};

// Sets the busy flag for a block and gives back its earlier value at the end: for steps that
// run inside a handler as well as outside of one.
class HandlerBusyKeep {
public:
    explicit HandlerBusyKeep(bool &busy) : flag(busy), previous(busy) { flag = true; }
    ~HandlerBusyKeep() { flag = previous; }
    HandlerBusyKeep(const HandlerBusyKeep &) = delete;
    HandlerBusyKeep &operator=(const HandlerBusyKeep &) = delete;

private:
    bool &flag;
    const bool previous;
};
