#pragma once

#include "ModuleFacts.h"
#include "SettingsKeys.h"

#include <QString>
#include <Qt>

#include <array>
#include <memory>
#include <optional>

class IniFile;

// What the settings operations of the main window read from and write into "Qvxm_Metr.ini",
// as plain data: the window only maps these values to and from its controls. None of these
// functions flushes; the caller flushes after each half, as the operations do.

// One channel as its panel shows it: on/off, item index of its range and of its method box.
struct ChannelSettings {
    bool Enabled = true;
    int RangeIndex = 1;
    int MethodIndex = 1;
};

// Item counts of the combo boxes whose indices the file stores; an index outside its list
// leaves the box without a selection (-1).
struct SettingsListSizes {
    int SingleChannelRates = 8;
    int MultiChannelRates = 5;
    int SupplyCurrents = 6;
    int InputRanges = 2;
    int ComputationMethods = 2;
};

// Section "Модуль QVXM" as the window applies it when it loads the settings.
struct ModuleSettings {
    QString CalcMethod; // "fft" or "sum" (any stored text is passed on)
    QString AmplitudeType; // "rms" or "amp"
    double MaxAcqTime = 1.0; // seconds
    // Decimal places, indexed by PrecisionKind and input range 0/1.
    DisplayPrecisions Precision{};
    // The stored group key: when true every channel is on and their own keys are not read.
    bool AllChannelsKey = true;
    // Item indices for the two group boxes; -1 means each channel keeps its own stored value.
    int CommonRangeIndex = 1;
    int CommonMethodIndex = 1;
    std::array<ChannelSettings, MultimeterChannels> Channels{};
    int SingleChannelRateIndex = 4;
    int MultiChannelRateIndex = 4;
    int CurrentIndex = 1;
    int EnabledChannelCount = 0;
    // RateBoxFor the channels that are on.
    VisibleRateBox FVisibleRateBox = VisibleRateBox::MultiChannel;
    // State of the group on/off box after the channels are set: greyed when they differ.
    Qt::CheckState AllChannelsState = Qt::Checked;
};

struct WindowPosition {
    int Top = -1; // -1: leave the window where it is
    int Left = -1;
};

// The crate and slot to reopen; the slot is the stored number, -1 when none is known.
struct StoredModuleLocation {
    QString CrateSerial;
    int Slot = -1;
};

// What a save writes of the application settings.
struct ApplicationSettingsToSave {
    // Unset while the box holds neither the stored nor the operator's choice; the stored key stays.
    std::optional<bool> AutoSave;
    int WindowTop = -1;
    int WindowLeft = -1;
    // Set only while a crate is selected; the stored serial is left alone otherwise.
    std::optional<QString> CrateSerial;
    // Set only while a module is selected too; ignored without a crate.
    std::optional<int> ModuleSlot;
};

// What a save writes of the module settings (method, amplitude, time and precision are not).
struct ModuleSettingsToSave {
    int SingleChannelRateIndex = -1;
    int MultiChannelRateIndex = -1;
    int CurrentIndex = -1;
    bool AllChannels = false; // true only when the group box is fully ticked
    int CommonRangeIndex = -1;
    int CommonMethodIndex = -1;
    std::array<ChannelSettings, MultimeterChannels> Channels{};
};

// Default file, first half: the two application sections.
void WriteDefaultApplicationSettings(IniFile &ini);
// Default file, second half: the module section.
void WriteDefaultModuleSettings(IniFile &ini);
// The default file as an image bound to no file, never written: what a run reads when the
// settings file cannot be read.
std::unique_ptr<IniFile> DefaultSettingsInMemory();

void SaveApplicationSettings(IniFile &ini, const ApplicationSettingsToSave &settings);
void SaveModuleSettings(IniFile &ini, const ModuleSettingsToSave &settings);

bool LoadAutoSave(const IniFile &ini);
WindowPosition LoadWindowPosition(const IniFile &ini);
StoredModuleLocation LoadModuleLocation(const IniFile &ini);
ModuleSettings LoadModuleSettings(const IniFile &ini, const SettingsListSizes &sizes = {});

// The stored precision taken as unsigned 16-bit and capped at ten places: -1 gives 10.
quint16 DisplayPrecision(int stored);
