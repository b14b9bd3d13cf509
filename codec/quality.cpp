// Quality factor, presets, compress settings, encoder parameter defaults and sampling choice.
#include "codec/quality.h"

#include "core/status.h"

namespace {

// This is also the state left behind when SetCompressOptions refuses its arguments.
constexpr CompressSettings kResetSettings = {
    /*FormatCode=*/0,
    /*IsOrvaFormat=*/0,
    /*IsTiffContainer=*/0,
    /*IsMarkerStream=*/0,
    /*NoPalette=*/1,
    /*Quality=*/4,
    /*FieldMode=*/0,
    /*Want1x1=*/0,
    /*Want2x2=*/0,
    /*CodedComponents=*/3,
    /*TopDownRows=*/0,
    /*SourceDevice=*/SOURCE_DEVICE_FILE,
    /*SourceKind=*/SOURCE_BITMAP};

// One shared instance: SetCompressOptions fills it, and ChooseSampling and FeedsTopRowFirst read
// it afterwards.
CompressSettings settings = kResetSettings;

// SetQfactor copies these values as they stand, without the offset or halving that it applies to
// positive factors.
struct Preset {
  int16_t Quality;
  int16_t Field;
  int16_t Want1x1;
  int16_t Want2x2;
};

// Rows for the codes -1 (PQ1) to -9 (MC).
constexpr Preset kPresets[9] = {
    {5, 0, 1, 0},    // PQ1
    {5, 0, 0, 0},    // PQ2
    {15, 0, 0, 0},   // QFS
    {30, 0, 0, 0},   // QMS
    {51, 0, 0, 1},   // QS
    {110, 0, 0, 1},  // SQS
    {55, 1, 0, 0},   // SQT
    {93, 1, 0, 0},   // MCQ
    {93, 1, 0, 0},   // MC
};

// The sampling starts with the first component at 2 horizontally and 1 vertically; ChooseSampling
// changes only that first entry.
constexpr EncodeParams kDefaultParams = {
    /*Width=*/0,
    /*Height=*/0,
    /*TileWidth=*/65535,
    /*TileLength=*/65535,
    /*RestartInterval=*/0,
    /*Container=*/CONTAINER_JFIF,
    /*TableSet=*/0,
    /*HSampling=*/{2, 1, 1, 0},
    /*VSampling=*/{1, 1, 1, 0},
    /*QuantTables=*/{},
    /*DcTables=*/{},
    /*AcTables=*/{},
    /*TileByteCounts=*/nullptr,
    /*TileOffsets=*/nullptr,
    /*TileCount=*/0,
    /*DensityUnits=*/0,
    /*XDensity=*/0.0,
    /*YDensity=*/0.0,
    /*ReadBuffer=*/nullptr,
    /*MarkerReceiver=*/nullptr,
    /*BandWidth=*/0,
    /*BandHeight=*/0,
    /*MemoryBudget=*/0,
    /*InputType=*/INPUT_COLOUR,
    /*InputBits=*/{8, 8, 8, 0},
    /*Reserved1=*/{0, 0},
    /*AlphaBits=*/0,
    /*Reserved2=*/0,
    /*EncodeQuality=*/25,
    /*WriteBuffer=*/nullptr,
    /*MarkerSupplier=*/nullptr,
    /*OutputWindow=*/{0, 0, 65535, 65535},
};

}  // namespace

CompressSettings* GetCompressSettings() {
  return &settings;
}

void SetEncodeDefaults(EncodeParams* params) {
  *params = kDefaultParams;
}

int16_t SetCompressOptions(int16_t format, int16_t qfactor, int16_t savePalette) {
  // The reset comes before the format check, so a refused format leaves no earlier choice in
  // force. It also clears the sampling and field requests, which SetQfactor only switches on for
  // factors of 0 and above.
  settings = kResetSettings;
  if (format < ORVA || format > ORVA2JTF) return ERR_FORMAT;
  settings.FormatCode = format;
  settings.IsOrvaFormat = format == ORVA ? 1 : 0;
  settings.IsTiffContainer = (format == JTIF || format == ORVA1JTIF || format == ORVA2JTF) ? 1 : 0;
  settings.IsMarkerStream = settings.IsTiffContainer ? 0 : 1;
  settings.NoPalette = (format == ORVA && savePalette == 1) ? 0 : 1;
  // The format flags must be recorded by now, because SetQfactor reads IsOrvaFormat to choose its
  // mapping.
  const int16_t status = SetQfactor(qfactor);
  if (status != SUCCESS) {
    settings = kResetSettings;
    return status;
  }
  return status;
}

int16_t FeedsTopRowFirst() {
  const int16_t f = settings.FormatCode;
  return (f == JFIF || f == ORVA1JFIF || f == ORVA2JFIF) ? 1 : 0;
}

int16_t SetQfactor(int16_t qfactor) {
  if (qfactor < QFACTOR_MC || qfactor > 255) return ERR_QFACTOR;
  if (qfactor < 0) {
    if (!settings.IsOrvaFormat) return ERR_QFACTOR;
    // The range check above keeps the index within the table: -1 picks row 0 and -9 picks row 8.
    const Preset& preset = kPresets[-qfactor - 1];
    settings.Quality = preset.Quality;
    settings.FieldMode = preset.Field;
    settings.Want1x1 = preset.Want1x1;
    settings.Want2x2 = preset.Want2x2;
    return SUCCESS;
  }
  // Other formats take the factor unchanged, 0 to 255, and request no sampling or field mode.
  if (!settings.IsOrvaFormat) {
    settings.Quality = qfactor;
    return SUCCESS;
  }
  if (qfactor <= 100) {
    // Factors 0 to 7 become 6 to 13 and ask for 1x1; 49 to 94 become 55 to 100 and ask for 2x2.
    // The rest, such as 20 (26) or 97 (103), keep the default sampling.
    settings.Quality = static_cast<int16_t>(qfactor + 6);
    if (settings.Quality < 14) settings.Want1x1 = 1;
    if (settings.Quality >= 55 && settings.Quality <= 100) settings.Want2x2 = 1;
  } else {
    // Halving drops the remainder: 101 gives 50 and 255 gives 127, both with field mode on.
    settings.Quality = static_cast<int16_t>(qfactor / 2);
    settings.FieldMode = 1;
  }
  return SUCCESS;
}

uint8_t ChooseSampling(EncodeParams* params, int16_t grey) {
  uint8_t flags = 0;
  const int16_t format = settings.FormatCode;
  // Grey takes this branch whatever was requested, and the later rules all exclude it, so its
  // first component stays at 1 by 1.
  if (settings.Want1x1 || grey) {
    params->HSampling[0] = 1;
    flags |= ORVA_1X1;
  }
  if (settings.Want2x2 && !grey) {
    params->HSampling[0] = 2;
    params->VSampling[0] = 2;
    flags |= ORVA_2X2;
  }
  // These two formats get 2x2 from the format alone, and no flag is returned for it.
  if ((format == ORVA1JFIF || format == ORVA1JTIF) && !grey) {
    params->HSampling[0] = 2;
    params->VSampling[0] = 2;
  }
  if ((format == JFIF || format == JTIF) && !grey) params->HSampling[0] = 1;
  return flags;
}
