/*
 * Reads and writes the application and module sections of the settings image as plain structs. The
 * default writers fill an image, DefaultSettingsInMemory builds a fileless one from both, the Save
 * functions write what the window passes, and the Load functions read back with defaults for
 * missing keys, turning each stored item index into -1 when it falls outside its list size.
 * LoadModuleSettings also derives the enabled count, the visible rate box and the group box state
 * from the channels it reads.
 */
#include "StoredSettings.h"

#include "IniFile.h"
#include "ReadingFormat.h"
#include "ValueTables.h"

#include <algorithm>

namespace {

using namespace SettingsKeys;

constexpr int DefaultPrecision = DefaultValuePrecision;
constexpr quint16 MaximumPrecision = MaxValuePrecision;

// Keeps an index only inside [0, listSize): with two ranges, a stored 2 or -5 both give -1.
int IndexInList(int index, int listSize)
{
    return index >= 0 && index < listSize ? index : -1;
}

} // namespace

void WriteDefaultApplicationSettings(IniFile &ini)
{
    ini.WriteBool(GeneralSection, AutoSave, false);
    ini.WriteInteger(GeneralSection, WindowTop, -1);
    ini.WriteInteger(GeneralSection, WindowLeft, -1);
    ini.WriteInteger(GeneralSection, CoefficientSource, 0);
    ini.WriteString(DiscoverySection, CrateSerial, QString());
    ini.WriteInteger(DiscoverySection, ModuleSlot, -1);
}

void WriteDefaultModuleSettings(IniFile &ini)
{
    ini.WriteString(ModuleSection, CalcMethod, QStringLiteral("fft"));
    ini.WriteString(ModuleSection, AmplitudeType, QStringLiteral("rms"));
    ini.WriteDouble(ModuleSection, MaxAcqTime, 0.75);
    ini.WriteInteger(ModuleSection, SingleChannelRateIndex, 4);
    ini.WriteInteger(ModuleSection, MultiChannelRateIndex, 4);
    ini.WriteInteger(ModuleSection, CurrentIndex, 1);
    // With this key true, LoadModuleSettings turns every channel on and ignores the per-channel
    // keys written below, which enable channels 1 to 6.
    ini.WriteBool(ModuleSection, AllChannels, true);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteBool(ModuleSection, ChannelEnabledKey(n), n <= 6);
    ini.WriteInteger(ModuleSection, CommonInputRange, 1);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteInteger(ModuleSection, ChannelInputRangeKey(n), 1);
    ini.WriteInteger(ModuleSection, CommonComputationMethod, 1);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteInteger(ModuleSection, ChannelComputationMethodKey(n), 1);
    // One key per kind and input-range value, so two ranges and three kinds give six keys.
    for (const double range : ValueTables::InputRanges) {
        for (const PrecisionKind kind : PrecisionKinds)
            ini.WriteInteger(ModuleSection, PrecisionKey(kind, range), DefaultPrecision);
    }
}

std::unique_ptr<IniFile> DefaultSettingsInMemory()
{
    // An empty path names no file: the image starts empty, and is never flushed.
    auto ini = std::make_unique<IniFile>(QString());
    WriteDefaultApplicationSettings(*ini);
    WriteDefaultModuleSettings(*ini);
    return ini;
}

void SaveApplicationSettings(IniFile &ini, const ApplicationSettingsToSave &settings)
{
    if (settings.AutoSave)
        ini.WriteBool(GeneralSection, AutoSave, *settings.AutoSave);
    // The window position is always written, -1 included.
    ini.WriteInteger(GeneralSection, WindowTop, settings.WindowTop);
    ini.WriteInteger(GeneralSection, WindowLeft, settings.WindowLeft);
    if (settings.CrateSerial) {
        ini.WriteString(DiscoverySection, CrateSerial, *settings.CrateSerial);
        if (settings.ModuleSlot)
            ini.WriteInteger(DiscoverySection, ModuleSlot, *settings.ModuleSlot);
    }
}

void SaveModuleSettings(IniFile &ini, const ModuleSettingsToSave &settings)
{
    ini.WriteInteger(ModuleSection, SingleChannelRateIndex, settings.SingleChannelRateIndex);
    ini.WriteInteger(ModuleSection, MultiChannelRateIndex, settings.MultiChannelRateIndex);
    ini.WriteInteger(ModuleSection, CurrentIndex, settings.CurrentIndex);
    // Precision keys are not written here and keep their stored values.
    ini.WriteBool(ModuleSection, AllChannels, settings.AllChannels);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteBool(ModuleSection, ChannelEnabledKey(n), settings.Channels[n - 1].Enabled);
    ini.WriteInteger(ModuleSection, CommonInputRange, settings.CommonRangeIndex);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteInteger(ModuleSection, ChannelInputRangeKey(n), settings.Channels[n - 1].RangeIndex);
    ini.WriteInteger(ModuleSection, CommonComputationMethod, settings.CommonMethodIndex);
    for (int n = 1; n <= MultimeterChannels; ++n)
        ini.WriteInteger(ModuleSection, ChannelComputationMethodKey(n), settings.Channels[n - 1].MethodIndex);
}

bool LoadAutoSave(const IniFile &ini)
{
    return ini.ReadBool(GeneralSection, AutoSave, false);
}

WindowPosition LoadWindowPosition(const IniFile &ini)
{
    return {ini.ReadInteger(GeneralSection, WindowTop, -1), ini.ReadInteger(GeneralSection, WindowLeft, -1)};
}

StoredModuleLocation LoadModuleLocation(const IniFile &ini)
{
    // Missing keys give an empty serial and slot -1.
    return {ini.ReadString(DiscoverySection, CrateSerial, QString()),
            ini.ReadInteger(DiscoverySection, ModuleSlot, -1)};
}

ModuleSettings LoadModuleSettings(const IniFile &ini, const SettingsListSizes &sizes)
{
    ModuleSettings s;
    s.CalcMethod = ini.ReadString(ModuleSection, CalcMethod, QStringLiteral("fft"));
    s.AmplitudeType = ini.ReadString(ModuleSection, AmplitudeType, QStringLiteral("rms"));
    s.MaxAcqTime = ini.ReadDouble(ModuleSection, MaxAcqTime, 1.0);

    for (size_t range = 0; range < ValueTables::InputRanges.size(); ++range) {
        for (const PrecisionKind kind : PrecisionKinds) {
            const int stored =
                ini.ReadInteger(ModuleSection, PrecisionKey(kind, ValueTables::InputRanges[range]), DefaultPrecision);
            // DisplayPrecision caps each stored count, so a negative or huge value becomes the
            // maximum.
            s.Precision[static_cast<size_t>(kind)][range] = DisplayPrecision(stored);
        }
    }

    s.AllChannelsKey = ini.ReadBool(ModuleSection, AllChannels, true);
    s.CommonRangeIndex = IndexInList(ini.ReadInteger(ModuleSection, CommonInputRange, 1), sizes.InputRanges);
    s.CommonMethodIndex =
        IndexInList(ini.ReadInteger(ModuleSection, CommonComputationMethod, 1), sizes.ComputationMethods);

    for (int n = 1; n <= MultimeterChannels; ++n) {
        ChannelSettings &channel = s.Channels[static_cast<size_t>(n - 1)];
        // When the group key is true, each channel is on without its own key being read; otherwise
        // a missing channel key counts as on.
        channel.Enabled = s.AllChannelsKey || ini.ReadBool(ModuleSection, ChannelEnabledKey(n), true);
        if (channel.Enabled)
            ++s.EnabledChannelCount;
        // A valid common index overrides the own key of every channel; -1, from a common index
        // outside its list, makes each channel read its own key, which may itself become -1.
        channel.RangeIndex = s.CommonRangeIndex != -1
            ? s.CommonRangeIndex
            : IndexInList(ini.ReadInteger(ModuleSection, ChannelInputRangeKey(n), 1), sizes.InputRanges);
        channel.MethodIndex = s.CommonMethodIndex != -1
            ? s.CommonMethodIndex
            : IndexInList(ini.ReadInteger(ModuleSection, ChannelComputationMethodKey(n), 1), sizes.ComputationMethods);
    }

    // Rate and current indices default to 4, 4 and 1 when missing, the same values the default
    // file writes.
    s.SingleChannelRateIndex =
        IndexInList(ini.ReadInteger(ModuleSection, SingleChannelRateIndex, 4), sizes.SingleChannelRates);
    s.MultiChannelRateIndex =
        IndexInList(ini.ReadInteger(ModuleSection, MultiChannelRateIndex, 4), sizes.MultiChannelRates);
    s.CurrentIndex = IndexInList(ini.ReadInteger(ModuleSection, CurrentIndex, 1), sizes.SupplyCurrents);

    // Derived after all channels are read: all MultimeterChannels on gives Checked, none gives
    // Unchecked, any other count gives PartiallyChecked.
    s.FVisibleRateBox = RateBoxFor(s.EnabledChannelCount);
    if (s.EnabledChannelCount == MultimeterChannels)
        s.AllChannelsState = Qt::Checked;
    else if (s.EnabledChannelCount == 0)
        s.AllChannelsState = Qt::Unchecked;
    else
        s.AllChannelsState = Qt::PartiallyChecked;
    return s;
}

quint16 DisplayPrecision(int stored)
{
    // The cast wraps a negative stored value, so -1 becomes 65535 and is cut to MaximumPrecision.
    return std::min(static_cast<quint16>(stored), MaximumPrecision);
}
