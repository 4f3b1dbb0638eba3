#include "prefs/prefs.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/crash.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"

SceneDb* AppPrefs = nullptr;
std::string PrefsFilePath;
std::string FolderPresetNames[PREF_FOLDER_COUNT];
std::string FolderPresetDefaults[PREF_FOLDER_COUNT];

std::atomic<int32_t> HighDpiMode{0};
std::atomic<int32_t> NoMiddleMode{0};
std::atomic<int32_t> ClickOnMode{0};
std::atomic<int32_t> ReadOneFrame{1};
std::atomic<int32_t> ReaderThreading{2};
std::atomic<int32_t> DiskCacheIs8Bit{0};
std::atomic<int32_t> RawCache{0};
std::atomic<int32_t> ShowGlErrors{1};
std::atomic<int32_t> CityModels{0};
std::atomic<int32_t> EnableVbo{1};
std::atomic<int32_t> MayaNavMode{-1};
std::atomic<int32_t> TrackersAsX{0};
std::atomic<int32_t> EnableTwoSided{1};
std::atomic<int32_t> PickRadius{4};
namespace {
constexpr int32_t kPosKeyBits = 0x07;  // x, y, z
constexpr int32_t kRotKeyBits = 0x38;  // pan, tilt, roll
std::atomic<int32_t> gDefKeyTypes{kPosKeyBits | kRotKeyBits};
}  // namespace
std::atomic<int64_t> ImageMemoryLimit{kMinImageMemory};

namespace {

// Factory defaults in id order (screen-dependent ones with their wide-screen value).
const PrefDef kPrefs[] = {
    {1, nullptr, DT_INT, 24, nullptr},
    {2, nullptr, DT_INT, 0, nullptr},
    {3, nullptr, DT_DBL, 1.333, nullptr},
    {4, "axes", DT_INT, 0, nullptr},
    {5, "defaultPlateWidth", DT_DBL, 24.892, nullptr},
    {6, "units", DT_INT, 0, nullptr},
    {7, "mayaxis", DT_INT, 0, nullptr},
    {11, "defaultExport", DT_STR, 0, "None"},
    {12, "save16", DT_INT, 0, nullptr},
    {13, "expose", DT_DBL, 0.0, nullptr},
    {14, "startFS", DT_INT, 1, nullptr},
    {16, "first1", DT_INT, 0, nullptr},
    {17, "constrain", DT_INT, 0, nullptr},
    {18, "trail", DT_INT, 15, nullptr},
    {19, "compress", DT_INT, 0, nullptr},
    {20, "wrapcursor", DT_INT, 1, nullptr},
    {21, "nomiddle", DT_INT, 0, nullptr},
    {22, "shadowLevel", DT_DBL, 0.75, nullptr},
    {23, "shadowRes", DT_INT, 1024, nullptr},
    {24, "undoLimit", DT_INT, 200, nullptr},
    {25, "clipExpName", DT_INT, 1, nullptr},
    {26, "tabletDelay", DT_INT, 0, nullptr},
    {27, "threads", DT_INT, 1, nullptr},
    {28, "maxifrm", DT_INT, 200, nullptr},
    {29, "defaultPlateWidthUnits", DT_DBL, 1.0, nullptr},
    {30, "thicker", DT_INT, 0, nullptr, 1300, 2},
    {31, "switchSolve", DT_INT, 1, nullptr},
    {32, "prefetchEna", DT_INT, 1, nullptr},
    {34, "nearClip", DT_DBL, 0.0, nullptr},
    {35, "farClip", DT_DBL, 0.0, nullptr},
    {36, "trksiz", DT_DBL, 0.0, nullptr},
    {37, "keysiz", DT_DBL, 0.0, nullptr},
    {38, "camsiz", DT_DBL, 0.0, nullptr},
    {39, "objsiz", DT_DBL, 0.0, nullptr},
    {40, "litsiz", DT_DBL, 0.0, nullptr},
    {41, "orbdis", DT_DBL, 0.0, nullptr},
    {42, "bigVertexSize", DT_DBL, 5.0, nullptr},
    {43, "sndafter", DT_DBL, 3.0, nullptr},
    {44, "doneSound", DT_STR, 0, "hurrah.wav"},
    {45, "shadowena", DT_INT, 1, nullptr},
    {46, "safecnt", DT_INT, 12, nullptr},
    {47, "clickon", DT_INT, 0, nullptr},
    {48, nullptr, DT_DBL, 15.0, nullptr},
    {49, nullptr, DT_DBL, 1.0, nullptr},
    {50, nullptr, DT_DBL, 5.0, nullptr},
    {51, nullptr, DT_INT, 0, nullptr},
    {52, "menughost", DT_INT, 0, nullptr},
    {53, "widetrkvu", DT_INT, 0, nullptr, 1300, 1},
    {54, "ft_auto", DT_INT, 0, nullptr},
    {55, "ft_kspace", DT_INT, 8, nullptr},
    {56, "ft_size", DT_DBL, 0.02, nullptr},
    {57, "ft_aspect", DT_DBL, 1.0, nullptr},
    {58, "ft_usearch", DT_DBL, 0.01, nullptr},
    {59, "ft_vsearch", DT_DBL, 0.01, nullptr},
    {60, "writeIFL", DT_INT, 1, nullptr},
    {61, "matchFNO", DT_INT, 0, nullptr},
    {62, "oglcam", DT_INT, 0, nullptr},
    {63, "oglcam", DT_INT, 0, nullptr},
    {64, "aagred", DT_INT, 1, nullptr},
    {65, nullptr, DT_INT, 0, nullptr},
    {66, nullptr, DT_INT, 0, nullptr},
    {67, "perStereoMode", DT_INT, 49, nullptr},
    {68, "perInterocular", DT_DBL, 0.2, nullptr},
    {69, "perVergence", DT_DBL, 10.0, nullptr},
    {70, "read1f", DT_INT, 1, nullptr},
    {71, "nudge", DT_DBL, 0.25, nullptr},
    {72, "showSolid", DT_INT, 1048592, nullptr},
    {73, "autogen", DT_INT, 2, nullptr},
    {74, "autosmooth", DT_INT, 0, nullptr},
    {75, "groupColor", DT_INT, 1, nullptr},
    {76, "showtrails", DT_INT, 0, nullptr},
    {77, nullptr, DT_INT, 4106, nullptr},
    {78, "stayalive", DT_INT, 10, nullptr},
    {79, "horizon", DT_INT, 1, nullptr},
    {80, nullptr, DT_INT, 1, nullptr},
    {81, "autoplace", DT_INT, -1, nullptr},
    {82, "srchSolved", DT_INT, 1, nullptr},
    {83, "autosave", DT_INT, 1, nullptr},
    {84, "corners", DT_INT, 0, nullptr},
    {86, "autoinc", DT_INT, 0, nullptr},
    {87, "mrucount", DT_INT, 10, nullptr},
    {88, "mruexpcount", DT_INT, 3, nullptr},
    {89, "showbliptrails", DT_INT, 1, nullptr},
    {90, "minbliptrail", DT_INT, 0, nullptr},
    {91, "onlyunass", DT_INT, 1, nullptr},
    {92, "showbltype", DT_INT, 0, nullptr},
    {93, "showUndoRedo", DT_INT, 1, nullptr},
    {94, "phzwidrim", DT_INT, 0, nullptr, 1300, 1},
    {95, "manhattan", DT_INT, 1, nullptr},
    {96, "phzvert", DT_INT, 0, nullptr},
    {97, "rightPan", DT_INT, 0, nullptr},
    {98, "secondPan", DT_INT, 1, nullptr},
    {99, "fontname", DT_STR, 0, "Segoe UI"},
    {100, "fontsize", DT_INT, 14, nullptr},
    {101, nullptr, DT_DBL, 1.0, nullptr},
    {102, "highdpi", DT_INT, 0, nullptr},
    {103, "bigfontname", DT_STR, 0, "Tahoma"},
    {104, "bigfontsize", DT_INT, 22, nullptr},
    {105, "macDrop", DT_INT, 0, nullptr},
    {106, "req2clk", DT_INT, 1, nullptr},
    {107, "popupTkMd", DT_INT, 1, nullptr},
    {108, "popupTkSz", DT_INT, 48, nullptr},
    {109, "popupTkPos", DT_INT, 1, nullptr},
    {110, "leading", DT_DBL, 1.2, nullptr},
    {111, "topTime", DT_INT, 0, nullptr},
    {112, "shoglerr", DT_INT, 1, nullptr},
    {114, "enableRolling", DT_INT, 0, nullptr},
    {115, "rollingShutter", DT_DBL, 0.4, nullptr},
    {116, "maxcache", DT_DBL, 0.0, nullptr},
    {177, "matrixMult", DT_DBL, 0.025, nullptr},
    {178, "notifyUpd", DT_INT, 1, nullptr},
    {179, "pythonExec", DT_STR, 0, ""},
    {180, "minLisPort", DT_INT, 59200, nullptr},
    {181, "maxLisPort", DT_INT, 59300, nullptr},
    {182, "language", DT_STR, 0, ""},
    {183, "rdrord0", DT_INT, 4, nullptr},
    {184, "rdrord1", DT_INT, 2, nullptr},
    {185, "rdrord2", DT_INT, 3, nullptr},
    {186, "rdrord3", DT_INT, 1, nullptr},
    {187, "rdrord4", DT_INT, 5, nullptr},
    {188, nullptr, DT_INT, 0, nullptr},
    {189, nullptr, DT_INT, 0, nullptr},
    {190, nullptr, DT_INT, 0, nullptr},
    {191, "rdrthread", DT_INT, 2, nullptr},
    {192, "mincacheshot", DT_DBL, 1.0, nullptr},
    {193, "maxcacheshot", DT_DBL, 50.0, nullptr},
    {194, "maxdiskcache", DT_DBL, 250.0, nullptr},
    {195, "diskCacheIs8Bit", DT_INT, 0, nullptr},
    {196, "defwinw", DT_INT, 960, nullptr},
    {197, "defwinh", DT_INT, 666, nullptr},
    {199, "swRender", DT_INT, 1, nullptr},
    {200, nullptr, DT_INT, 1, nullptr},
    {201, "aacamvu", DT_INT, 1, nullptr},
    {202, "aa3dview", DT_INT, 1, nullptr},
    {203, "aapersp", DT_INT, 1, nullptr},
    {204, "aalinewidth", DT_DBL, 1.0, nullptr},
    {205, "aagrlinewidth", DT_DBL, 1.5, nullptr},
    {206, "aawirewidth", DT_DBL, 1.0, nullptr},
    {207, "citymodels", DT_INT, 0, nullptr},
    {208, "lightwire", DT_INT, 1, nullptr},
    {209, "psmode", DT_INT, 1, nullptr},
    {210, "pshgrid", DT_INT, 32, nullptr},
    {211, "psvgrid", DT_INT, 24, nullptr},
    {212, "pssdist", DT_DBL, 2.0, nullptr},
    {213, "enableVBO", DT_INT, 1, nullptr},
    {214, "mayaNav", DT_INT, -1, nullptr},
    {215, "trackersAsX", DT_INT, 0, nullptr},
    {216, "nudgeSensitivity", DT_DBL, 1.0, nullptr},
    {217, "lidarLimit", DT_DBL, 10.0, nullptr},
    {218, "lidarPattern", DT_INT, 0, nullptr},
    {219, "plnposmaxsm", DT_DBL, 0.015, nullptr},
    {220, "plnrotmaxsm", DT_DBL, 0.017453292519943295, nullptr},
    {221, "plnposmaxhh", DT_DBL, 0.025, nullptr},
    {222, "plnrotmaxhh", DT_DBL, 0.04363323129985824, nullptr},
    {223, "plnsclmaxfx", DT_DBL, 0.005, nullptr},
    {224, "plnsclmaxzm", DT_DBL, 0.025, nullptr},
    {225, "plnhaspmax", DT_DBL, 0.01, nullptr},
    {226, "plnposstep", DT_DBL, 4.0, nullptr},
    {227, "plnrotstep", DT_DBL, 0.017453292519943295, nullptr},
    {228, "plnsclstep", DT_DBL, 0.005, nullptr},
    {229, "plnposallow", DT_DBL, 1.5, nullptr},
    {230, "plnrotallow", DT_DBL, 1.5, nullptr},
    {231, "plnsclallow", DT_DBL, 1.5, nullptr},
    {232, "plnmaxlines", DT_INT, 12, nullptr},
    {233, "plnminlinespace", DT_INT, 30, nullptr},
    {234, "alphaSuffix", DT_STR, 0, "_alpha.png"},
    {236, "shutterAngle", DT_INT, 180, nullptr},
    {237, "shutterPhase", DT_INT, -90, nullptr},
    {238, "texFalloff", DT_DBL, 5.0, nullptr},
    {239, "enableTexDistWei", DT_INT, 1, nullptr},
    {241, "lidarEnCtr", DT_INT, 1, nullptr},
    {244, "mwjSpeak", DT_INT, 0, nullptr},
    {245, "mwjListen", DT_INT, 0, nullptr},
    {246, "autosaveEnable", DT_INT, 2, nullptr},
    {247, "autosaveAsk", DT_INT, 1, nullptr},
    {248, "limitEna", DT_INT, 0, nullptr},
    {249, "limitCnt", DT_INT, 10, nullptr},
    {250, "noteDefaultFrames", DT_INT, 24, nullptr},
    {251, "savebackup", DT_INT, 0, nullptr},
    {252, "autoincMin", DT_INT, 0, nullptr},
    {253, "incOpen", DT_INT, 0, nullptr},
    {254, "lidarAxes", DT_INT, 0, nullptr},
    {255, "worldSize", DT_DBL, 100.0, nullptr},
    {256, "noFlushMsg", DT_INT, 1, nullptr},
    {257, "crossHairWid", DT_DBL, 0.15, nullptr},
    {258, "crossHairHei", DT_DBL, 0.25, nullptr},
    {259, "smoothWarning", DT_INT, 20, nullptr},
    {260, "dpxUVmap", DT_INT, 1, nullptr},
    {261, "exrUVmap", DT_INT, 4, nullptr},
    {262, "pngUVmap", DT_INT, 1, nullptr},
    {263, "sgiUVmap", DT_INT, 1, nullptr},
    {264, "tifUVmap", DT_INT, 1, nullptr},
    {265, "uvMapSuffix", DT_STR, 0, "Redistort"},
    {266, "uvMapMargin", DT_DBL, 0.75, nullptr},
    {267, "cinemaDNGrules", DT_INT, 1, nullptr},
    {268, "rmsPoor", DT_DBL, 1.0, nullptr},
    {269, "rmsBad", DT_DBL, 2.0, nullptr},
    {270, "errvuSole", DT_INT, 0, nullptr},
    {271, nullptr, DT_INT, 2, nullptr},
    {272, "roomIcons", DT_INT, 2, nullptr},
    {273, "geoDensity", DT_INT, 12, nullptr},
    {274, "geoSlope", DT_DBL, 4.0, nullptr},
    {275, "geoFineDensity", DT_INT, 8, nullptr},
    {276, "hitWireSolid", DT_INT, 0, nullptr},
    {277, "tc_uithres", DT_DBL, 2.0, nullptr},
    {278, "tc_hierr", DT_DBL, 0.3, nullptr},
    {279, "tc_neterr", DT_DBL, 2.0, nullptr},
    {280, "tc_short", DT_INT, 6, nullptr},
    {281, "tc_farish", DT_DBL, 5.0, nullptr},
    {282, "tc_fixes", DT_INT, -326, nullptr},
    {283, "tc_showing", DT_INT, 0, nullptr},
    {284, "autoclean", DT_INT, 0, nullptr},
    {285, "undoLists", DT_INT, 0, nullptr},
    {286, "noRoomOnLayout", DT_INT, 0, nullptr},
    {287, "noLayoutOnRoom", DT_INT, 0, nullptr},
    {288, "noLayoutOnIcon", DT_INT, 1, nullptr},
    {289, "pivBboxSnap", DT_DBL, 0.005, nullptr},
    {290, "geoMargin", DT_DBL, 0.075, nullptr},
    {291, "geoOverscan", DT_DBL, 0.5, nullptr},
    {292, "geoCareFilter", DT_DBL, 8.0, nullptr},
    {293, nullptr, DT_INT, 0, nullptr},
    {294, "startInGraph", DT_INT, 1, nullptr},
    {295, "enableTwoSided", DT_INT, 1, nullptr},
    {296, nullptr, DT_INT, 0, nullptr},
    {297, "noclipEXR", DT_INT, 0, nullptr},
    {298, "defaultWAM", DT_INT, 1, nullptr},
    {299, "only1Misc", DT_INT, 1, nullptr},
    {300, "defaultImageOutCompression", DT_STR, 0, ""},
    {301, "airUpdate", DT_DBL, 0.25, nullptr},
    {302, "mayaTumble", DT_INT, 0, nullptr},
    {303, "camScale", DT_DBL, 0.07, nullptr},
    {304, "objScale", DT_DBL, 0.03, nullptr},
    {305, nullptr, DT_INT, 7, nullptr},
    {306, "redMemPool", DT_INT, 4096, nullptr},
    {307, "redGpuPool", DT_INT, 4096, nullptr},
    {308, "redConFrame", DT_INT, 3, nullptr},
    {309, "redThread", DT_INT, 0, nullptr},
    {310, "redImage", DT_INT, 0, nullptr},
    {311, "redDevice", DT_INT, 0, nullptr},
    {312, "only1CamPer", DT_INT, 1, nullptr},
    {313, "meshDeDupeMin", DT_DBL, 2.0, nullptr},
    {314, "meshDeDupeMode", DT_INT, -1, nullptr},
    {315, "tbarBkgInit", DT_INT, 0, nullptr},
    {316, nullptr, DT_INT, 1, nullptr},
    {317, "noteStationary", DT_INT, 0, nullptr},
    {318, "mruruncount", DT_INT, 3, nullptr},
    {320, "dmaxFactor", DT_DBL, 0.005, nullptr},
    {321, "startMorwena", DT_INT, 0, nullptr},
    {322, "defaultImageOutExt", DT_STR, 0, ""},
    {323, "enforceBlipTrail", DT_INT, 0, nullptr},
    {324, "defkeytypePos", DT_INT, 1, nullptr},
    {325, "defkeytypeRot", DT_INT, 1, nullptr},
    {326, "noTTipTracking", DT_INT, 1, nullptr},
    {327, "defaultFPS", DT_DBL, 24.0, nullptr},
    {328, "mobjDeletable", DT_INT, 1, nullptr},
    {329, "autoPosOnly", DT_INT, 1, nullptr},
    {330, "perspectFOV", DT_DBL, 45.0, nullptr},
    {332, "vucacheMode", DT_INT, 3, nullptr},
    {333, "placementsOnly", DT_INT, 0, nullptr},
    {334, nullptr, DT_INT, 22, nullptr},
    {335, nullptr, DT_INT, 22, nullptr},
    {336, nullptr, DT_INT, 2, nullptr},
    {337, nullptr, DT_INT, 2, nullptr},
    {338, "showPath", DT_INT, 1, nullptr},
    {339, "beepOnLockout", DT_INT, 1, nullptr},
    {340, "handleSize", DT_INT, 2, nullptr, 2999, 3},
    {341, "lockToHost", DT_INT, 1, nullptr},
    {342, "alwaysToActive", DT_INT, 0, nullptr},
    {343, "maxipnt", DT_INT, 0, nullptr},
    {344, "autoVR", DT_INT, -1, nullptr},
    {345, "keyAllPoints", DT_INT, 1, nullptr},
    {346, "headSize", DT_DBL, 2.5, nullptr},
    {347, "undoMinimum", DT_INT, 12, nullptr},
    {348, "undoMemory", DT_INT, 100, nullptr},
    {349, "undoOverage", DT_INT, 5, nullptr},
    {350, "ensureNormals", DT_INT, 1, nullptr},
    {351, "colorMapSides", DT_INT, 64, nullptr},
    {352, "undoCondenseAfter", DT_INT, 10, nullptr},
    {353, "undoMenuCount", DT_INT, 40, nullptr},
    {354, "writeIndex", DT_INT, 1, nullptr},
    {355, "startingNormalThres", DT_DBL, 0.02, nullptr},
    {356, "startingTripodThres", DT_DBL, 0.0005, nullptr},
    {357, "starting360VRThres", DT_DBL, 0.06, nullptr},
    {358, "nextPieceSize", DT_INT, 2000, nullptr},
    {359, "nextPieceOverlap", DT_INT, 200, nullptr},
    {360, nullptr, DT_INT, 0, nullptr},
    {361, nullptr, DT_INT, 0, nullptr},
    {362, "handleSlop", DT_INT, 2, nullptr, 2999, 3},
    {363, "hitlineTOL", DT_INT, 4, nullptr, 2999, 5},
    {364, "followSel", DT_INT, 1, nullptr},
    {365, "showseedkeys", DT_INT, 1, nullptr},
    {366, "pntJiggle", DT_DBL, 0.0, nullptr},
    {367, "fpathJiggle", DT_DBL, 0.01, nullptr},
    {368, "rpathJiggle", DT_DBL, 0.0, nullptr},
    {369, "pntpathJiggle", DT_DBL, 0.0, nullptr},
    {370, "refineJiggle", DT_DBL, 0.0, nullptr},
    {371, "glitchMode", DT_INT, 1, nullptr},
    {372, "reduceBlock", DT_INT, 48, nullptr},
    {373, "cutset", DT_STR, 0, ""},
    {374, "maxiters", DT_INT, 200, nullptr},
    {375, "stopOnIters", DT_INT, 0, nullptr},
    {376, "stopOnHPix", DT_DBL, 15.0, nullptr},
    {377, "troubleMode", DT_INT, 0, nullptr},
    {378, "noFarConvert", DT_INT, 0, nullptr},
    {379, "selectAfterSolve", DT_INT, 1, nullptr},
    {380, "lockSeed2Solve", DT_INT, 1, nullptr},
    {381, "rawcache", DT_INT, 0, nullptr},
    {382, "vtcAxisMode", DT_INT, -1, nullptr},
    {383, "askMissingFiles", DT_INT, 1, nullptr},
    {384, "askMissingSaveFiles", DT_INT, 1, nullptr},
    {385, "tripodJiggle", DT_DBL, 0.005, nullptr},
    {386, "undoBranching", DT_INT, 1, nullptr},
    {387, nullptr, DT_INT, 0, nullptr},
    {388, "branchToLeaf", DT_INT, 0, nullptr},
    {389, "branchDescHead", DT_INT, 7, nullptr},
    {390, "branchDescTail", DT_INT, 4, nullptr},
    {391, "litArrows", DT_INT, 1, nullptr},
    {392, nullptr, DT_INT, 0, nullptr},
    {393, "stTileWidth", DT_INT, 96, nullptr},
    {394, "stTileHeight", DT_INT, 96, nullptr},
    {395, "stGutterWidth", DT_INT, 12, nullptr},
    {396, "stGutterHeight", DT_INT, 12, nullptr},
    {397, "relNearClip", DT_DBL, 0.002, nullptr},
    {398, "relFarClip", DT_DBL, 10.0, nullptr},
    {399, "relTrksiz", DT_DBL, 0.005, nullptr},
    {400, "relKeysiz", DT_DBL, 0.002, nullptr},
    {401, "relCamsiz", DT_DBL, static_cast<double>(0.07f), nullptr},
    {402, "relObjsiz", DT_DBL, static_cast<double>(0.02f), nullptr},
    {403, "relLitsiz", DT_DBL, 0.01, nullptr},
    {404, "relOrbdis", DT_DBL, 0.2, nullptr},
    {405, "nnModel", DT_STR, 0, ""},
    {406, "nnBlipDensity", DT_DBL, 0.0, nullptr},
    {407, "nnMinAmplitude", DT_DBL, 0.0, nullptr},
    {408, nullptr, DT_DBL, 0.0, nullptr},
    {409, "nnTileWidth", DT_INT, 0, nullptr},
    {410, "nnTileHeight", DT_INT, 0, nullptr},
    {411, "nnTilesPerBatch", DT_INT, 0, nullptr},
    {412, "nnThreads", DT_INT, 4, nullptr},
    {413, "nnGPUSelect", DT_INT, -1, nullptr},
    {414, "nnGrowth", DT_INT, 1, nullptr},
    {415, "nn", DT_DBL, 0.0, nullptr},
    {416, "litracking", DT_INT, 1, nullptr},
    {417, "nnSupvModel", DT_STR, 0, "NormSupv"},
    {418, "nnSupvMinAmplitude", DT_DBL, 0.0, nullptr},
    {419, nullptr, DT_DBL, 0.0, nullptr},
    {420, "nnSupvSearchFraction", DT_DBL, 0.0, nullptr},
    {421, "nnSupvSpotReduction", DT_DBL, 0.0, nullptr},
    {422, "defaultTrackerType", DT_INT, 0, nullptr},
    {423, "objectcolorpath", DT_INT, 0, nullptr},
    {424, "advnetBkSize", DT_INT, 1024, nullptr},
    {425, "advnetWinSize", DT_INT, 512, nullptr},
    {426, "arriInFlight", DT_INT, 6, nullptr},
    {427, "arriGPU", DT_INT, 1, nullptr},
    {428, "arriNWorkers", DT_INT, 4, nullptr},
    {429, "arriCPUThreads", DT_INT, 0, nullptr},
    {430, "bmdInFlight", DT_INT, 6, nullptr},
    {431, "bmdGPU", DT_INT, 1, nullptr},
    {432, "bmdNBuffers", DT_INT, 10, nullptr},
    {433, "ignoreBMDaspect", DT_INT, 1, nullptr},
    {434, "readsInFlight", DT_INT, 12, nullptr},
    {435, "framesInFlight", DT_INT, 12, nullptr},
    {436, "redInFlight", DT_INT, 6, nullptr},
    {437, "redNWorkers", DT_INT, 4, nullptr},
    {438, "redGPU", DT_INT, -1, nullptr},
    {439, "btn_gradient", DT_INT, 0, nullptr},
    {440, "simpleShot", DT_INT, 1, nullptr},
    {441, "stdFrameRates", DT_STR, 0, "23.976 24 25 29.97 30 59.94 50 60 119.88 239.76"},
    {442, "stBigTileWidth", DT_INT, 144, nullptr},
    {443, "stBigTileHeight", DT_INT, 144, nullptr},
    {444, "stBigGutterWidth", DT_INT, 16, nullptr},
    {445, "stBigGutterHeight", DT_INT, 16, nullptr},
    {446, "reverseWheel", DT_INT, 0, nullptr},
    {447, "showViewportSpacing", DT_INT, 1, nullptr},
    {448, "exrUVMcmp", DT_STR, 0, "none"},
    {449, "sgiUVMcmp", DT_STR, 0, "none"},
    {450, "tifUVMcmp", DT_STR, 0, "none"},
    {451, "defaultRenderExt", DT_STR, 0, ""},
    {452, "defaultRenderCompression", DT_STR, 0, "none"},
    {453, "perKeepLast", DT_INT, 1, nullptr},
    {454, "ssKeepLast", DT_INT, 1, nullptr},
    {455, "roundScroll", DT_INT, 1, nullptr},
    {456, "thicker_2x", DT_INT, 1, nullptr, 1300, 2},
    {457, "fontsize_2x", DT_INT, 26, nullptr},
    {458, "winMaxAdj", DT_STR, 0, "8,0,8,8"},
    {459, "upgradeCodePage", DT_INT, 1252, nullptr},
    {460, nullptr, DT_INT, 1, nullptr},
    {461, "ttlanguage", DT_STR, 0, ""},
    {462, "ttMenus", DT_INT, 1, nullptr},
    {463, "ttAutoSet", DT_INT, 1, nullptr},
    {464, "ttScripts", DT_INT, 0, nullptr},
    {465, "maxTooltipWidth", DT_INT, 400, nullptr},
    {466, nullptr, DT_INT, 1, nullptr},
    {467, "perModeToggleMode", DT_INT, -1, nullptr},
    {468, "ttDialogs", DT_INT, 0, nullptr},
    {469, "proresRdrEna", DT_INT, 1, nullptr},
    {470, "proresBuffers", DT_INT, 8, nullptr},
    {471, "proresDecoders", DT_INT, 2, nullptr},
    {472, "proresVerbose", DT_INT, 1, nullptr},
    {473, "proresCompression", DT_INT, 0, nullptr},
    {474, "proresColor", DT_INT, 0, nullptr},
    {475, nullptr, DT_INT, 0, nullptr},
    {476, "burnwhat", DT_INT, 3, nullptr},
    {477, nullptr, DT_INT, 10 * kProgramBuild, nullptr},
    {478, "burnCamera", DT_INT, 1, nullptr},
    {479, "burnPerspective", DT_INT, 1, nullptr},
    {480, "burnPreview", DT_INT, 1, nullptr},
    {481, "burnSaveSeq", DT_INT, 1, nullptr},
    {482, "redTCselect", DT_INT, 0, nullptr},
    {483, "initResample", DT_INT, 1, nullptr},
    {484, "singleSpline", DT_INT, 1, nullptr},
    {485, "keepMissingRez", DT_INT, 1, nullptr},
    {486, "kurvesByDefault", DT_INT, 1, nullptr},
    {487, "askAboutLink", DT_INT, 0, nullptr},
    {488, "mondoLink", DT_INT, 1, nullptr},
    {489, "rotoOverlayAlpha", DT_DBL, 0.44, nullptr},
    {490, "gscreenOverlayAlpha", DT_DBL, 0.5, nullptr},
    {491, "smallVertexSize", DT_DBL, 1.0, nullptr},
    {492, "keepWorldSize", DT_INT, 0, nullptr},
    {493, nullptr, DT_INT, -1, nullptr},
    {494, "fileNewScript", DT_STR, 0, ""},
    {495, "postSolveScript", DT_STR, 0, "Post-Solve Script"},
    {496, "autoSqueeze", DT_INT, -1, nullptr},
    {497, "autoCloseSolver", DT_INT, 1, nullptr},
    {498, "checkUpdates", DT_INT, -1, nullptr},
};

constexpr int32_t kCount = static_cast<int32_t>(sizeof kPrefs / sizeof kPrefs[0]);

// Folder presets: name and the folder under the user folder (null: none).
struct FolderPreset {
  const char* name;
  const char* sub;
  bool create;
};
const FolderPreset kFolders[PREF_FOLDER_COUNT] = {
    {"Batch Input", "BatchIn", false},
    {"Batch Output", "BatchOut", false},
    {"Images", nullptr, false},
    {"Scene Files", nullptr, false},
    {"Imports", nullptr, false},
    {"Exports", "ExportOut", false},
    {"Previews", "Previews", false},
    {"Scripts", nullptr, false},
    {"Phase Library", "PhaseLibrary", false},
    {"Disk Cache", nullptr, false},
    {"Mesh DeDuplication", "MeshDeDupe", true},
    {"SubImage Upload", "SubImage Upload", false},
    {"PrepSet Library", "PrepSetLibrary", true},
};

constexpr CleanupPrefs kFactoryCleanup = {2.0, 0.3, 2.0, 6, 5.0, -326, 0};

PrefHooks gHeadless;
PrefHooks* gHooks = &gHeadless;

// Set when a damaged preference file could not be moved aside: it is then
// never overwritten in this run.
bool gKeepDamagedFile = false;

// The datum in root slot id of db when it has that type and length (any
// length when len < 0), else null.
const Datum* DatumIn(const SceneDb* db, int32_t id, int32_t type, int32_t len) {
  if (!db || id <= PREF_COLOR) return nullptr;
  const NodeTab* root = db->Root();
  if (!root || id >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(id);
  if (!n || n->Type() != type) return nullptr;
  const Datum* d = static_cast<const Datum*>(n);
  return len < 0 || d->Elem_Len() == len ? d : nullptr;
}

const Datum* PrefDatum(int32_t id, int32_t type, int32_t len) { return DatumIn(AppPrefs, id, type, len); }

// The colour table of db when it is a list of int32.
const ListHdr* ColorListIn(const SceneDb* db) {
  if (!db) return nullptr;
  const NodeTab* root = db->Root();
  if (!root || root->Count() <= PREF_COLOR) return nullptr;
  const NodeHdr* n = root->Get(PREF_COLOR);
  if (!n || n->Type() != DT_LIS) return nullptr;
  const ListHdr* l = static_cast<const ListHdr*>(n);
  return l->Elem_Type() == DT_INT && l->Elem_Len() == 4 ? l : nullptr;
}

const ListHdr* ColorList() { return ColorListIn(AppPrefs); }

// The table in root slot id of db, else null.
const NodeTab* TableIn(const SceneDb* db, int32_t id) {
  if (!db || id < 0) return nullptr;
  const NodeTab* root = db->Root();
  if (!root || id >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(id);
  return n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n) : nullptr;
}

// Text of a datum up to its zero byte, never past its end.
std::string DatumText(const Datum& d) {
  const char* p = static_cast<const char*>(d.Bytes());
  const int32_t len = d.Elem_Len();
  if (!p || len <= 0) return std::string();
  const void* z = std::memchr(p, 0, static_cast<size_t>(len));
  return std::string(p, z ? static_cast<size_t>(static_cast<const char*>(z) - p) : static_cast<size_t>(len));
}

// Item k of a table when it is a text.
bool TextItem(const NodeTab& t, int32_t k, std::string& out) {
  const NodeHdr* n = t.Get(k);
  if (!n || n->Type() != DT_STR) return false;
  out = DatumText(*static_cast<const Datum*>(n));
  return true;
}

bool StoreReady() {
  ZV_ASSERT_TEXT(AppPrefs, "AppPrefs");
  return AppPrefs != nullptr;
}

// Writes a value into root slot id without recording; a slot of another type
// or length is replaced whole.
void PutPref(int32_t id, int32_t type, const void* src, int32_t len) {
  ZV_ASSERT_TEXT(id > PREF_COLOR, "id > PREF_COLOR");
  if (id <= PREF_COLOR || !StoreReady()) return;
  ++AppPrefs->suppress;
  if (PrefDatum(id, type, len) || AppPrefs->GetSafeType(id) == DT_NUL) {
    AppPrefs->SetValue(type, src, len, id);
  } else {
    AppPrefs->PutNode(new Datum(type, src, len), id);
  }
  --AppPrefs->suppress;
}

// The room number of a room-definition text (tab-separated: four texts, then
// five ints of which the first is the number); 0 when it has none.
int32_t RoomNumber(const std::string& text) {
  size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    pos = text.find('\t', pos);
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  const char* p = text.c_str() + pos;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (end == p || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

const char* ListName(int32_t id) {
  switch (id) {
    case PREF_MRU: return "mru";
    case PREF_FOLDER: return "folders";
    case PREF_MRUEXP: return "mruexp";
    case PREF_ROOMS: return "rooms";
    case PREF_EXPORTLIST: return "exportlist";
    case PREF_MRURUN: return "mrurun";
    case PREF_VUCACHE: return "vucache";
    default: return "table";
  }
}

void AppendF(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out.append(buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// Text with control characters and backslashes escaped, for the dump.
void AppendQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      AppendF(out, "\\x%02x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

// ---------------------------------------------------------------- hooks

int64_t PrefHooks::PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

std::mutex& PrefHooks::ImageCacheLock() {
  static std::mutex lock;
  return lock;
}

PrefHooks* SetPrefHooks(PrefHooks* hooks) {
  PrefHooks* old = gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return old;
}

PrefHooks& CurrentPrefHooks() { return *gHooks; }

// ---------------------------------------------------------------- table

const PrefDef* PrefDefs(int32_t& count) {
  count = kCount;
  return kPrefs;
}

const PrefDef* FindPrefDef(int32_t id) {
  const PrefDef* end = kPrefs + kCount;
  const PrefDef* it = std::lower_bound(kPrefs, end, id, [](const PrefDef& d, int32_t v) { return d.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

const PrefDef* FindPrefDefByKey(const char* key) {
  if (!key) return nullptr;
  for (const PrefDef& d : kPrefs)
    if (d.key && std::strcmp(d.key, key) == 0) return &d;
  return nullptr;
}

double PrefDefaultNumber(const PrefDef& d, int32_t screenWidth) {
  return d.wideAbove > 0 && screenWidth > d.wideAbove ? d.wideNumber : d.number;
}

// ---------------------------------------------------------------- defaults

void SaveCleanupPrefs(const CleanupPrefs& c) {
  SetPrefDouble(PREF_tc_uithres, c.badFrameThres);
  SetPrefDouble(PREF_tc_hierr, c.badFrameFrac);
  SetPrefDouble(PREF_tc_neterr, c.totalErrThres);
  SetPrefInt(PREF_tc_short, c.minFrames);
  SetPrefDouble(PREF_tc_farish, c.minShift);
  SetPrefInt(PREF_tc_fixes, c.fixes);
  SetPrefInt(PREF_tc_showing, c.shown);
}

void InitPrefs(int32_t /*flag*/) {
  delete AppPrefs;
  AppPrefs = new SceneDb;
  SceneDb& db = *AppPrefs;
  ++db.suppress;
  const int32_t zero = 0;
  db.MakeList(DT_INT, &zero, 4, PREF_COLOR);

  const int32_t width = gHooks->PrimaryScreenWidth();
  for (const PrefDef& d : kPrefs) {
    if (d.id >= PREF_tc_uithres && d.id <= PREF_tc_showing) continue;  // the clean-up record below
    switch (d.type) {
      case DT_INT:
        db.SetInt(static_cast<int32_t>(PrefDefaultNumber(d, width)), d.id);
        break;
      case DT_DBL:
        db.SetDouble(PrefDefaultNumber(d, width), d.id);
        break;
      default:
        db.SetString(d.text, d.id);
        break;
    }
  }
  for (int32_t id : kPrefTextLists) {
    db.MakeNode(id);
    if (id == PREF_ROOMS) gHooks->WriteDefaultRooms(db);
  }
  SaveCleanupPrefs(kFactoryCleanup);

  const char* user = UserFolder && *UserFolder ? UserFolder : nullptr;
  for (int32_t k = 0; k < PREF_FOLDER_COUNT; ++k) {
    FolderPresetNames[k] = kFolders[k].name;
    FolderPresetDefaults[k] = kFolders[k].sub ? FolderFile(user, kFolders[k].sub) : std::string();
    // Folders are made only under a real user folder, never in the current one.
    if (kFolders[k].create && user) {
      std::error_code ec;
      std::filesystem::create_directories(FolderPresetDefaults[k], ec);
    }
    db.SetString(FolderPresetDefaults[k].c_str(), PREF_FOLDER, k);
  }

  int32_t nc = 0;
  const PrefColorDef* colors = PrefColorDefs(nc);
  for (int32_t r = 0; r < nc; ++r) db.SetValue(DT_INT, &colors[r].color, 4, PREF_COLOR, colors[r].index);
  --db.suppress;
  MemoryPrefDefaults();
}

int32_t UpdatePrefs() {
  SceneDb* old = AppPrefs;
  AppPrefs = nullptr;
  if (!old) {
    InitPrefs(1);
    return 0;
  }
  const NodeTab* oldRoot = old->Root();
  const int32_t oldCount = oldRoot ? oldRoot->Count() : 0;
  // Stores before this one kept their texts in the Western code page.
  const Datum* utf8 = DatumIn(old, PREF_UTF8, DT_INT, 4);
  int32_t utf8Flag = 0;
  if (utf8) std::memcpy(&utf8Flag, utf8->Bytes(), 4);
  if (oldCount <= PREF_UTF8 || utf8Flag == 0) {
    ++old->suppress;
    old->ConvertStringsToUtf8(1252);
    --old->suppress;
  }

  InitPrefs(1);
  SceneDb& db = *AppPrefs;
  ++db.suppress;
  const Datum* oldLevel = oldCount > PREF_COLOR_LEVEL ? DatumIn(old, PREF_COLOR_LEVEL, DT_INT, 4) : nullptr;
  int32_t a = 0;
  if (oldLevel) std::memcpy(&a, oldLevel->Bytes(), 4);
  const int32_t b = PrefInt(PREF_COLOR_LEVEL, 2);

  // Scalars whose type still matches keep the user's value.
  const int32_t n = std::min(oldCount, db.Root()->Count());
  for (int32_t id = PREF_COLOR + 1; id < n; ++id) {
    const NodeHdr* on = oldRoot->Get(id);
    const NodeHdr* nn = db.Root()->Get(id);
    if (!on || !nn || on->Type() != nn->Type()) continue;
    const int32_t t = on->Type();
    if (t != DT_INT && t != DT_DBL && t != DT_STR) continue;
    const Datum* od = static_cast<const Datum*>(on);
    const int32_t len = od->Elem_Len();
    if ((t == DT_INT && len != 4) || (t == DT_DBL && len != 8) || (t == DT_STR && len <= 0)) continue;
    db.PutNode(new Datum(t, od->Bytes(), len), id);
  }

  bool keepOldColors = a >= b;
  if (a < b) {
    const int32_t answer = UiMessageBox(
        "Update Zentrovue User Interface Color Preferences?",
        "Update to better user-interface colors? To keep your old colors, click NO. (If no, run "
        "'File/Export/Plain Text/Preferences as Script' then open in a text editor to see your colors. "
        "Shift-right-click the preference panel's color swatch to use the new colors.)",
        UIB_YESNO | UII_QUESTION);
    keepOldColors = answer != UIA_YES;
    db.SetInt(b, PREF_COLOR_LEVEL);
  }
  const ListHdr* oldColors = ColorListIn(old);
  const ListHdr* newColors = ColorList();
  if (keepOldColors && oldColors && newColors) {
    const int32_t m = std::min(oldColors->Count(), newColors->Count());
    for (int32_t i = 0; i < m; ++i) db.SetValue(DT_INT, oldColors->Elem(i), 4, PREF_COLOR, i);
  }

  // Recent lists and the other text lists: old item k becomes new item k
  // (only texts are taken; the lists that start empty stay without gaps).
  for (int32_t id : {PREF_MRU, PREF_MRUEXP, PREF_MRURUN, PREF_FOLDER, PREF_EXPORTLIST, PREF_VUCACHE}) {
    const NodeTab* t = TableIn(old, id);
    if (!t) continue;
    int32_t next = 0;
    std::string text;
    for (int32_t k = 0; k < t->Count(); ++k) {
      if (!TextItem(*t, k, text)) continue;
      db.SetString(text.c_str(), id, id == PREF_FOLDER ? k : next);
      ++next;
    }
  }

  // Rooms: an old room replaces the factory room of its number, else it is
  // appended. Each factory room is replaced at most once, so no old room is
  // lost; an unnumbered old room that is a factory room as it stands is not
  // appended again (the list would grow at every start).
  if (const NodeTab* oldRooms = TableIn(old, PREF_ROOMS)) {
    const int32_t factory = db.GetSafeCount(PREF_ROOMS);
    std::vector<bool> replaced(static_cast<size_t>(factory), false);
    std::vector<std::string> factoryText(static_cast<size_t>(factory));
    for (int32_t j = 0; j < factory; ++j) {
      if (db.GetType(PREF_ROOMS, j) != DT_STR) continue;
      Str s;
      db.GetString(s, PREF_ROOMS, j);
      factoryText[static_cast<size_t>(j)] = s.Text();
    }
    std::string text;
    for (int32_t k = 0; k < oldRooms->Count(); ++k) {
      if (!TextItem(*oldRooms, k, text)) continue;
      const int32_t num = RoomNumber(text);
      int32_t at = -1;
      bool known = false;
      for (int32_t j = 0; j < factory; ++j) {
        const size_t u = static_cast<size_t>(j);
        if (num >= 1 && at < 0 && !replaced[u] && RoomNumber(factoryText[u]) == num) at = j;
        known |= num < 1 && factoryText[u] == text;
      }
      if (at >= 0) {
        replaced[static_cast<size_t>(at)] = true;
        db.SetString(text.c_str(), PREF_ROOMS, at);
      } else if (!known) {
        db.SetString(text.c_str(), PREF_ROOMS, db.GetCount(PREF_ROOMS));
      }
    }
  }

  if (oldCount < 219) db.SetInt(PrefInt(PREF_TAFFY, 0) | 0x1000, PREF_TAFFY);
  const int32_t exr = PrefInt(PREF_exrUVmap, 4);
  if (exr < 3) db.SetInt(exr + 3, PREF_exrUVmap);
  --db.suppress;
  delete old;
  MemoryPrefDefaults();
  return 0;
}

double MaxCacheDefault(int64_t physicalBytes) {
  if (physicalBytes <= 0) return 0.0;
  const double gib = static_cast<double>(physicalBytes) / 1073741824.0;
  return std::rint(gib * 0.6 * 20.0) / 20.0;
}

int64_t ImageMemoryLimitFor(double maxcacheGiB) {
  const double mib = std::trunc(maxcacheGiB * 1024.0);
  if (!(mib >= 128.0)) return kMinImageMemory;  // also NaN
  constexpr double kMaxMiB = 8.0 * 1024 * 1024 * 1024;  // 8 PiB: far beyond any machine
  return static_cast<int64_t>(std::min(mib, kMaxMiB)) << 20;
}

void MemoryPrefDefaults() {
  NoMiddleMode = PrefInt(PREF_nomiddle);
  ClickOnMode = PrefInt(PREF_clickon);
  ReadOneFrame = PrefInt(PREF_read1f);
  ReaderThreading = PrefInt(PREF_rdrthread);
  HighDpiMode = PrefInt(PREF_highdpi);
  gHooks->PrefsApplied();

  if (AppPrefs && PrefDouble(PREF_maxcache, 0.0) == 0.0) {
    const double dflt = MaxCacheDefault(gHooks->PhysicalMemoryBytes());
    if (dflt > 0.0) SetPrefDouble(PREF_maxcache, dflt);
  }
  const int64_t limit = ImageMemoryLimitFor(PrefDouble(PREF_maxcache, 0.0));
  {
    std::lock_guard<std::mutex> lk(gHooks->ImageCacheLock());
    while (gHooks->ImageCacheBytes() > limit) {
      if (!gHooks->PurgeOneFrame()) break;
    }
    ImageMemoryLimit = limit;
  }

  DiskCacheIs8Bit = PrefInt(PREF_diskCacheIs8Bit);
  CityModels = PrefInt(PREF_citymodels);
  EnableVbo = PrefInt(PREF_enableVBO);
  MayaNavMode = PrefInt(PREF_mayaNav);
  TrackersAsX = PrefInt(PREF_trackersAsX);
  ShowGlErrors = PrefInt(PREF_shoglerr);
  EnableTwoSided = PrefInt(PREF_enableTwoSided);
  PickRadius = PrefInt(PREF_hitlineTOL);
  RawCache = PrefInt(PREF_rawcache);
  SetDefaultPathKeyTypes(PrefInt(PREF_defkeytypePos), PrefInt(PREF_defkeytypeRot));
}

int32_t DefaultPathKeyTypes() { return gDefKeyTypes.load(std::memory_order_relaxed); }

void SetDefaultPathKeyTypes(int32_t posLinear, int32_t rotLinear) {
  int32_t w = kPosKeyBits | kRotKeyBits;
  if (posLinear == 0) w &= ~kPosKeyBits;
  if (rotLinear == 0) w &= ~kRotKeyBits;
  gDefKeyTypes.store(w, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- file

void SetPrefsFilePath() { PrefsFilePath = FolderFile(UserFolder, kPrefsFileName); }

namespace {

// A name beside path that does not exist yet: path.bad, path.bad2 ...
std::string AsideName(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (int i = 1; i < 1000; ++i) {
    std::string name = path + ".bad";
    if (i > 1) name += std::to_string(i);
    if (!fs::exists(name, ec) && !ec) return name;
  }
  return std::string();
}

}  // namespace

bool LoadPrefsFile(std::string* keptAs) {
  namespace fs = std::filesystem;
  if (keptAs) keptAs->clear();
  gKeepDamagedFile = false;
  if (PrefsFilePath.empty()) SetPrefsFilePath();
  const std::string path = PrefsFilePath;
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (exists) {
    SceneDb* db = new SceneDb;
    if (ReadScene(*db, path.c_str())) {
      delete AppPrefs;
      AppPrefs = db;
      UpdatePrefs();
      return true;
    }
    delete db;
  }
  std::string aside;
  if (exists) {
    // Keep the damaged file for the user rather than write over it.
    aside = AsideName(path);
    if (!aside.empty()) {
      fs::rename(path, aside, ec);
      if (ec) aside.clear();
    }
    gKeepDamagedFile = aside.empty();
  }
  InitPrefs(1);
  SavePrefsFile();
  if (exists) {
    Str msg;
    if (!aside.empty()) {
      msg.Format("The preference file %s could not be read. It was kept as %s; the factory preferences are used.",
                 path.c_str(), aside.c_str());
    } else {
      msg.Format("The preference file %s could not be read, nor moved aside. The factory preferences are used "
                 "and the file is left as it is.",
                 path.c_str());
    }
    UiMessageBox("Zentrovue Preferences", msg.Text(), UIB_OK | UII_WARNING);
    if (keptAs) *keptAs = aside;
  }
  return false;
}

bool SavePrefsFile() {
  if (!AppPrefs) return false;
  if (PrefsFilePath.empty()) SetPrefsFilePath();
  if (gKeepDamagedFile) return false;
  return WriteScene(*AppPrefs, PrefsFilePath.c_str(), PrefInt(PREF_COMPRESS, 0) != 0) != 0;
}

// ---------------------------------------------------------------- access

int32_t PrefInt(int32_t id, int32_t dflt) { return DatumValueOr(PrefDatum(id, DT_INT, 4), DT_INT, dflt); }

int32_t PrefInt(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  return PrefInt(id, d && d->type == DT_INT ? static_cast<int32_t>(d->number) : 0);
}

double PrefDouble(int32_t id, double dflt) { return DatumValueOr(PrefDatum(id, DT_DBL, 8), DT_DBL, dflt); }

double PrefDouble(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  return PrefDouble(id, d && d->type == DT_DBL ? d->number : 0.0);
}

void PrefString(int32_t id, Str& out, const char* dflt) {
  const Datum* d = PrefDatum(id, DT_STR, -1);
  if (!d || d->Elem_Len() <= 0) {
    out.Assign(dflt ? dflt : "");
    return;
  }
  out.Assign(DatumText(*d).c_str());
}

void PrefString(int32_t id, Str& out) {
  const PrefDef* d = FindPrefDef(id);
  PrefString(id, out, d && d->type == DT_STR ? d->text : "");
}

int32_t PrefColor(int32_t index, int32_t dflt) {
  const ListHdr* l = ColorList();
  if (!l || index < 0) return dflt;
  int32_t v;
  std::memcpy(&v, index < l->Count() ? l->Elem(index) : l->Default(), 4);
  return v;
}

int32_t PrefColor(int32_t index) {
  const PrefColorDef* c = FindPrefColorDef(index);
  return PrefColor(index, c ? c->color : 0);
}

int32_t PrefColorCount() {
  const ListHdr* l = ColorList();
  return l ? l->Count() : 0;
}

void SetPrefInt(int32_t id, int32_t v) { PutPref(id, DT_INT, &v, 4); }

void SetPrefDouble(int32_t id, double v) { PutPref(id, DT_DBL, &v, 8); }

void SetPrefString(int32_t id, const char* text) {
  if (!text) text = "";
  const std::size_t n = std::strlen(text);
  ZV_ASSERT_TEXT(n < static_cast<std::size_t>(Str::kMaxLen), "len <= kMaxLen");
  if (n >= static_cast<std::size_t>(Str::kMaxLen)) return;
  PutPref(id, DT_STR, text, static_cast<int32_t>(n + 1));
}

void SetPrefColor(int32_t index, int32_t color) {
  ZV_ASSERT_TEXT(index >= 0, "index >= 0");
  if (index < 0 || !StoreReady()) return;
  ++AppPrefs->suppress;
  if (!ColorList()) AppPrefs->MakeList(DT_INT, nullptr, 4, PREF_COLOR);
  AppPrefs->SetValue(DT_INT, &color, 4, PREF_COLOR, index);
  --AppPrefs->suppress;
}

// ---------------------------------------------------------------- dump

void DumpPrefs(std::string& out) {
  out.clear();
  if (!AppPrefs || !AppPrefs->Root()) return;
  const NodeTab& root = *AppPrefs->Root();
  for (int32_t id = 0; id < root.Count(); ++id) {
    const NodeHdr* n = root.Get(id);
    if (!n) continue;
    const PrefDef* d = FindPrefDef(id);
    const char* key = d && d->key ? d->key : "-";
    switch (n->Type()) {
      case DT_INT: {
        const Datum& v = *static_cast<const Datum*>(n);
        int32_t x = 0;
        if (v.Elem_Len() == 4) std::memcpy(&x, v.Bytes(), 4);
        AppendF(out, "%d %s int %d\n", id, key, x);
        break;
      }
      case DT_DBL: {
        const Datum& v = *static_cast<const Datum*>(n);
        double x = 0;
        if (v.Elem_Len() == 8) std::memcpy(&x, v.Bytes(), 8);
        AppendF(out, "%d %s dbl %.17g\n", id, key, x);
        break;
      }
      case DT_STR:
        AppendF(out, "%d %s str ", id, key);
        AppendQuoted(out, DatumText(*static_cast<const Datum*>(n)));
        out += '\n';
        break;
      case DT_NOD: {
        const NodeTab& t = *static_cast<const NodeTab*>(n);
        AppendF(out, "%d %s list %d\n", id, ListName(id), t.Count());
        std::string text;
        for (int32_t k = 0; k < t.Count(); ++k) {
          AppendF(out, "%d.%d ", id, k);
          if (TextItem(t, k, text)) {
            AppendQuoted(out, text);
          } else {
            out += '_';
          }
          out += '\n';
        }
        break;
      }
      case DT_LIS: {
        const ListHdr& l = *static_cast<const ListHdr*>(n);
        AppendF(out, "%d colors %d\n", id, l.Count());
        if (l.Elem_Type() == DT_INT && l.Elem_Len() == 4) {
          for (int32_t i = 0; i < l.Count(); ++i) {
            int32_t c;
            std::memcpy(&c, l.Elem(i), 4);
            AppendF(out, "0.%d 0x%06X\n", i, static_cast<unsigned>(c));
          }
        }
        break;
      }
      default:
        AppendF(out, "%d %s type %d\n", id, key, n->Type());
        break;
    }
  }
}
