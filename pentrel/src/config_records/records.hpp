#pragma once
// The IC-7300 configuration held in memory. Field names are the column names
// and keys of the .set file; the few fields the file does not carry have their
// own names. Every list has a fixed length and a fixed key per record.
#include "config_records/local_clock.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pentrel {

// Operating mode index 0..7: LSB, USB, AM, CW, RTTY, FM, CW-R, RTTY-R.
using ModeIndex = uint8_t;

struct ConfigMetadata {
    std::string Callsign;
    std::string ProfileName;
    std::string Notes;     // may hold several lines
    std::string LastSaved; // "%Y-%m-%d %H:%M:%S", local time
    bool operator==(const ConfigMetadata &) const = default;
};

struct MemoryChannel {
    uint16_t Channel = 1; // 1..99, 100 = P1, 101 = P2
    std::string Name;
    uint64_t FrequencyHz = 0;
    ModeIndex Mode = 1;
    uint8_t Filter = 1;
    uint8_t DataMode = 0;
    uint8_t Duplex = 0; // 0 simplex, 1 DUP-, 2 DUP+
    uint64_t OffsetHz = 0;
    uint8_t ToneMode = 0;  // 0 off, 1 tone, 2 TSQL
    uint16_t ToneHz = 885; // tenths of a hertz
    uint16_t TSqlHz = 885;
    uint8_t Skip = 0;    // file only
    uint8_t IsEmpty = 0; // not in the file
    bool operator==(const MemoryChannel &) const = default;
};

struct StackRegister {
    uint8_t StackIndex = 1; // 1..3
    uint64_t FrequencyHz = 0;
    ModeIndex Mode = 1;
    uint8_t DataMode = 0;
    uint8_t Filter = 1;
    uint8_t ToneMode = 0;
    uint16_t RepeaterToneHz = 885;
    uint16_t TSqlHz = 885;
    bool operator==(const StackRegister &) const = default;
};

struct StackBand {
    std::string Name; // display label, not in the file
    std::array<StackRegister, 3> Registers{};
    uint8_t BandCode = 1; // 1..13
    bool operator==(const StackBand &) const = default;
};

struct BandEdge {
    uint8_t Slot = 1; // 1..30
    uint8_t Enabled = 1;
    std::string Description;
    uint64_t LowerHz = 0;
    uint64_t UpperHz = 0;
    bool operator==(const BandEdge &) const = default;
};

struct ScopeEdge {
    uint64_t LowerHz = 0;
    uint64_t UpperHz = 0;
    bool operator==(const ScopeEdge &) const = default;
};

struct ScopeBand {
    std::string Name;       // not in the file
    std::string RangeLabel; // not in the file
    std::array<ScopeEdge, 3> Edges{};
    uint8_t BandNumber = 1; // 1..13
    bool operator==(const ScopeBand &) const = default;
};

struct DataPreset {
    uint8_t Slot = 1; // 1..4
    std::string Name;
    uint8_t DataModSource = 2; // 0 MIC, 1 ACC, 2 USB, 3 MIC + ACC, 4 MIC + USB
    uint8_t UsbModLevel = 50;  // percent
    uint32_t FilterBwHz = 3000;
    uint8_t AgcSpeed = 1; // 0 OFF, 1 FAST, 2 MID, 3 SLOW
    uint8_t ForceFlatEq = 1;
    bool operator==(const DataPreset &) const = default;
};

struct CwMessage {
    uint8_t Slot = 1; // 1..8
    std::string Name; // file only
    std::string Text;
    bool operator==(const CwMessage &) const = default;
};

struct RttyMessage {
    uint8_t Slot = 1;
    std::string Text;
    bool operator==(const RttyMessage &) const = default;
};

struct VoiceMessage {
    uint8_t Slot = 1;
    std::string Title; // file only, never exchanged
    bool operator==(const VoiceMessage &) const = default;
};

struct RttyDecoderSettings {
    uint16_t MarkHz = 2125;
    uint16_t ShiftHz = 170;
    uint8_t KeyingPolarityRev = 0;
    uint8_t DecodeUsos = 1;
    uint8_t AutoCrLf = 1;
    uint8_t TwinPeakFilter = 1;
    uint8_t TimeStampMode = 2; // 0 off, 1 local, 2 UTC
    uint8_t SdLogging = 0;
    uint8_t LogFormat = 0; // 0 text, 1 Baudot
    bool operator==(const RttyDecoderSettings &) const = default;
};

struct DspFilterBank {
    uint32_t FIL1_Hz = 3000;
    uint32_t FIL2_Hz = 2400;
    uint32_t FIL3_Hz = 1800;
    uint8_t Shape = 0; // 0 SHARP, 1 SOFT
    bool operator==(const DspFilterBank &) const = default;
};

struct DspFilterSet {
    DspFilterBank SSB{3000, 2400, 1800, 0};
    DspFilterBank CW{1200, 500, 250, 0};
    DspFilterBank RTTY{2400, 500, 250, 0};
    DspFilterBank AM{9000, 6000, 3000, 1};
    DspFilterBank FM{15000, 10000, 7000, 1};
    int16_t PbtInnerHz = 0; // -1275..+1275
    int16_t PbtOuterHz = 0;
    uint8_t ManualNotchWidth = 1; // 0 WIDE, 1 MID, 2 NARROW
    uint8_t ManualNotchPosition = 128;
    uint8_t AutoNotch = 0;
    uint8_t ManualNotch = 0;
    bool operator==(const DspFilterSet &) const = default;
};

struct KeyAssignments {
    uint8_t MicUpKey = 0;   // 0..13
    uint8_t MicDownKey = 0; // 0..13
    uint8_t MicSpeed = 1;   // 0..2
    uint8_t VoxBehavior = 0;
    uint8_t AutoTuneEnabled = 1;
    uint8_t MultiDialRole = 0; // 0..6
    uint8_t TunerLongPushBypass = 1;
    bool operator==(const KeyAssignments &) const = default;
};

struct SdRecorderSettings {
    uint8_t RecMode = 0; // 0 TX and RX, 1 RX only, 2 TX only
    uint8_t RxCondition = 1;
    uint8_t FileSplit = 1;
    uint8_t PttAutoRec = 0;
    uint8_t PrevRecBuffer = 1;
    uint8_t PlayerAutoMonitor = 1;
    uint8_t ExtraPathRec = 0;
    bool operator==(const SdRecorderSettings &) const = default;
};

// Set-mode values; the member initialisers are the factory values. Flags are
// bytes 0 or 1, levels percentages unless noted.
struct AdvancedSettings {
    int8_t SSB_TX_Bass = 0;
    int8_t SSB_TX_Treble = 0;
    int8_t SSB_RX_Bass = 0;
    int8_t SSB_RX_Treble = 0;
    int8_t AM_TX_Bass = 0;
    int8_t AM_TX_Treble = 0;
    int8_t AM_RX_Bass = 0;
    int8_t AM_RX_Treble = 0;
    int8_t FM_TX_Bass = 0;
    int8_t FM_TX_Treble = 0;
    int8_t FM_RX_Bass = 0;
    int8_t FM_RX_Treble = 0;
    int8_t RTTY_RX_Bass = 0;
    int8_t RTTY_RX_Treble = 0;
    uint16_t CW_Pitch_Hz = 600;
    uint8_t Beep_Level = 50;
    uint8_t TBW_Selected = 1;
    uint8_t USB_AF_Out_Level = 50;
    uint8_t USB_MOD_Level = 50;
    uint8_t ACC_AF_Out_Level = 50;
    uint8_t ACC_MOD_Level = 50;
    uint8_t USB_Send = 0;
    uint8_t USB_Keying_CW = 0;
    uint8_t USB_Keying_RTTY = 0;
    uint8_t CIV_Transceive = 1;
    uint32_t CIV_Baud_Rate = 19200; // the radio's own CI-V speed, not the link speed
    uint8_t CIV_USB_Port_Unlink = 1;
    uint8_t CIV_USB_Echo_Back = 0;
    uint8_t RF_Power = 100;
    uint8_t Mic_Gain = 50;
    uint8_t Compressor_On = 0;
    uint8_t Compressor_Level = 5;
    uint8_t Drive_Gain = 50;
    uint8_t Monitor_On = 0;
    uint8_t Monitor_Level = 50;
    uint8_t VOX_On = 0;
    uint8_t VOX_Gain = 50;
    uint16_t VOX_Delay_ms = 500;
    uint8_t Anti_VOX = 50;
    uint8_t CW_Break_In = 1;
    uint16_t CW_Break_In_Delay_ms = 250;
    uint8_t NR_On = 0;
    uint8_t NR_Level = 8;
    uint8_t NB_On = 0;
    uint8_t NB_Level = 50;
    uint8_t NB_Depth = 5;
    uint8_t NB_Width = 50;
    uint8_t Preamp = 1;
    uint8_t Attenuator_dB = 0;
    uint32_t FM_Repeater_Offset_28M_Hz = 100000;
    uint32_t FM_Repeater_Offset_50M_Hz = 500000;
    uint8_t Auto_Repeater = 0;
    uint8_t Split_Mode = 0;
    uint8_t Quick_Split = 1;
    int32_t Split_Offset_Hz = 0;
    uint8_t Split_Lock = 0;
    uint8_t Tuner_Auto_Start = 0;
    uint8_t PTT_Tune = 0;
    uint8_t Dial_Auto_TS = 1;
    uint8_t LCD_Backlight = 80;
    uint8_t Meter_Peak_Hold = 1;
    uint8_t Screen_Saver_min = 0;
    bool operator==(const AdvancedSettings &) const = default;
};

struct RadioConfig {
    ConfigMetadata metadata;
    std::vector<MemoryChannel> memory_channels; // 101
    std::vector<StackBand> band_stacks;         // 13
    std::vector<BandEdge> band_edges;           // 30
    std::vector<ScopeBand> scope_bands;         // 13
    std::vector<DataPreset> data_presets;       // 4
    std::vector<CwMessage> cw_messages;         // 8
    std::vector<RttyMessage> rtty_messages;     // 8
    std::vector<VoiceMessage> voice_messages;   // 8
    RttyDecoderSettings rtty_decoder;
    DspFilterSet dsp_filters;
    AdvancedSettings advanced_settings;
    KeyAssignments key_assignments;
    SdRecorderSettings sd_recorder;
    bool operator==(const RadioConfig &) const = default;
};

// "LSB" for any index above 7.
std::string mode_name(ModeIndex mode);
// CI-V mode code of an index; an index above 7 goes out as LSB, the mode
// mode_name shows for it.
uint8_t civ_mode_code(ModeIndex mode);
// Codes 00..08 map 0, 1, 2, 3, 4, 5, 1, 6, 7; anything above 08 is USB.
ModeIndex mode_from_civ_code(uint8_t code);

std::vector<MemoryChannel> default_memories();
std::vector<StackBand> default_band_stacks();
std::vector<BandEdge> default_band_edges();
std::vector<ScopeBand> default_scope_bands();
std::vector<DataPreset> default_presets();
std::vector<CwMessage> default_cw_memories();
std::vector<RttyMessage> default_rtty_memories();
std::vector<VoiceMessage> default_voice_memories();
// Reads the local clock once for LastSaved.
ConfigMetadata default_metadata();
ConfigMetadata default_metadata(const LocalTime &now);
RadioConfig default_radio_config();

} // namespace pentrel
