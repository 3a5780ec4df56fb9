#pragma once

// Re-entry guard of the operator handlers: takes the busy flag when it is clear and gives it
// back on every way out; a handler that finds the flag set does nothing.
class HandlerBusyGuard {
public:
    explicit HandlerBusyGuard(bool &busy) : Flag(busy), Owner(!busy)
    {
        if (Owner)
            Flag = true;
    }
    ~HandlerBusyGuard()
    {
        if (Owner)
            Flag = false;
    }
    HandlerBusyGuard(const HandlerBusyGuard &) = delete;
    HandlerBusyGuard &operator=(const HandlerBusyGuard &) = delete;

    // False when another handler held the flag: the caller must return at once.
    explicit operator bool() const { return Owner; }

    // Gives the flag back before the handler ends, so that a message box it shows last does
    // not hold the other handlers off.
    void ReleaseEarly()
    {
        if (Owner)
            Flag = false;
    }

private:
    bool &Flag;
    const bool Owner;
};

// Sets the busy flag for a block whose control changes must not reach the handlers, and
// clears it at the end of the block whatever it was before.
class HandlerBusyHold {
public:
    explicit HandlerBusyHold(bool &busy) : Flag(busy) { Flag = true; }
    ~HandlerBusyHold() { Flag = false; }
    HandlerBusyHold(const HandlerBusyHold &) = delete;
    HandlerBusyHold &operator=(const HandlerBusyHold &) = delete;

private:
    bool &Flag;
};

// Sets the busy flag for a block and gives back its earlier value at the end: for steps that
// run inside a handler as well as outside of one.
class HandlerBusyKeep {
public:
    explicit HandlerBusyKeep(bool &busy) : Flag(busy), Previous(busy) { Flag = true; }
    ~HandlerBusyKeep() { Flag = Previous; }
    HandlerBusyKeep(const HandlerBusyKeep &) = delete;
    HandlerBusyKeep &operator=(const HandlerBusyKeep &) = delete;

private:
    bool &Flag;
    const bool Previous;
};
