/*
 * Keeps the user's preferences in one SceneDb, AppPrefs, where a preference's id is its root slot,
 * and builds that store from the factory table kPrefs. Loading reads the file into a store, and
 * UpdatePrefs then makes a fresh factory store and carries the old values into it, so slots the
 * file lacks hold their defaults. Getters check the type and length of a slot and fall back to a
 * default; setters write with recording suppressed. MemoryPrefDefaults copies chosen preferences
 * into atomics and must run again after a change before those copies follow it. Saving to the file
 * is a separate step.
 */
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
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"

// Owned here and null until the first InitPrefs or load. InitPrefs, UpdatePrefs and LoadPrefsFile
// delete the store and put another in its place, so a pointer to a node or datum must not be kept
// across those calls.
SceneDb* AppPrefs = nullptr;
// Empty means not chosen yet; LoadPrefsFile and SavePrefsFile then fill it through
// SetPrefsFilePath. A path set beforehand is kept.
std::string PrefsFilePath;
// Filled by InitPrefs, so both arrays hold empty strings before it. The index is the same as the
// item index in the PREF_FOLDER table of the store.
std::string FolderPresetNames[PREF_FOLDER_COUNT];
std::string FolderPresetDefaults[PREF_FOLDER_COUNT];

// These atomics mirror preferences so that code can read them without touching AppPrefs.
// MemoryPrefDefaults writes them; the values given here count only until its first run. Setting
// the preference alone leaves the mirror as it was.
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
// Mirrors PREF_hitlineTOL, which the name does not show; the starting 4 equals that row's plain
// factory number.
std::atomic<int32_t> PickRadius{4};
// In bytes, while the preference behind it, PREF_maxcache, is in GiB; ImageMemoryLimitFor
// converts. MemoryPrefDefaults stores it under the image cache lock, after trimming the cache.
std::atomic<int64_t> ImageMemoryLimit{kMinImageMemory};

namespace {

// Key-type bits of path samples: position channels, rotation channels.
std::atomic<int32_t> gDefKeyTypes{PathKeyTypes(true, true)};

// Factory defaults in id order (screen-dependent ones with their wide-screen value).
const PrefDef kPrefs[] = {
    {PREF_RATE, nullptr, DT_INT, 24, nullptr},
    {PREF_INTLC, nullptr, DT_INT, 0, nullptr},
    {PREF_ASPECT, nullptr, DT_DBL, 1.333, nullptr},
    {PREF_axes, "axes", DT_INT, 0, nullptr},
    {PREF_defaultPlateWidth, "defaultPlateWidth", DT_DBL, 24.892, nullptr},
    {PREF_units, "units", DT_INT, 0, nullptr},
    {PREF_mayaxis, "mayaxis", DT_INT, 0, nullptr},
    {PREF_defaultExport, "defaultExport", DT_STR, 0, "None"},
    {PREF_save16, "save16", DT_INT, 0, nullptr},
    {PREF_expose, "expose", DT_DBL, 0.0, nullptr},
    {PREF_startFS, "startFS", DT_INT, 1, nullptr},
    {PREF_first1, "first1", DT_INT, 0, nullptr},
    {PREF_constrain, "constrain", DT_INT, 0, nullptr},
    {PREF_trail, "trail", DT_INT, 15, nullptr},
    {PREF_compress, "compress", DT_INT, 0, nullptr},
    {PREF_wrapcursor, "wrapcursor", DT_INT, 1, nullptr},
    {PREF_nomiddle, "nomiddle", DT_INT, 0, nullptr},
    {PREF_shadowLevel, "shadowLevel", DT_DBL, 0.75, nullptr},
    {PREF_shadowRes, "shadowRes", DT_INT, 1024, nullptr},
    {PREF_undoLimit, "undoLimit", DT_INT, 200, nullptr},
    {PREF_clipExpName, "clipExpName", DT_INT, 1, nullptr},
    {PREF_tabletDelay, "tabletDelay", DT_INT, 0, nullptr},
    {PREF_threads, "threads", DT_INT, 1, nullptr},
    {PREF_maxifrm, "maxifrm", DT_INT, 200, nullptr},
    {PREF_defaultPlateWidthUnits, "defaultPlateWidthUnits", DT_DBL, 1.0, nullptr},
    {PREF_thicker, "thicker", DT_INT, 0, nullptr, 1300, 2},
    {PREF_switchSolve, "switchSolve", DT_INT, 1, nullptr},
    {PREF_prefetchEna, "prefetchEna", DT_INT, 1, nullptr},
    {PREF_nearClip, "nearClip", DT_DBL, 0.0, nullptr},
    {PREF_farClip, "farClip", DT_DBL, 0.0, nullptr},
    {PREF_trksiz, "trksiz", DT_DBL, 0.0, nullptr},
    {PREF_keysiz, "keysiz", DT_DBL, 0.0, nullptr},
    {PREF_camsiz, "camsiz", DT_DBL, 0.0, nullptr},
    {PREF_objsiz, "objsiz", DT_DBL, 0.0, nullptr},
    {PREF_litsiz, "litsiz", DT_DBL, 0.0, nullptr},
    {PREF_orbdis, "orbdis", DT_DBL, 0.0, nullptr},
    {PREF_bigVertexSize, "bigVertexSize", DT_DBL, 5.0, nullptr},
    {PREF_sndafter, "sndafter", DT_DBL, 3.0, nullptr},
    {PREF_doneSound, "doneSound", DT_STR, 0, "hurrah.wav"},
    {PREF_shadowena, "shadowena", DT_INT, 1, nullptr},
    {PREF_safecnt, "safecnt", DT_INT, 12, nullptr},
    {PREF_clickon, "clickon", DT_INT, 0, nullptr},
    {PREF_SPINAL_WEIGHT, nullptr, DT_DBL, 15.0, nullptr},
    {PREF_SPINAL_DRAG, nullptr, DT_DBL, 1.0, nullptr},
    {PREF_SPINAL_DONE, nullptr, DT_DBL, 5.0, nullptr},
    {PREF_SPINAL_UPDALL, nullptr, DT_INT, 0, nullptr},
    {PREF_menughost, "menughost", DT_INT, 0, nullptr},
    {PREF_widetrkvu, "widetrkvu", DT_INT, 0, nullptr, 1300, 1},
    {PREF_ft_auto, "ft_auto", DT_INT, 0, nullptr},
    {PREF_ft_kspace, "ft_kspace", DT_INT, 8, nullptr},
    {PREF_ft_size, "ft_size", DT_DBL, 0.02, nullptr},
    {PREF_ft_aspect, "ft_aspect", DT_DBL, 1.0, nullptr},
    {PREF_ft_usearch, "ft_usearch", DT_DBL, 0.01, nullptr},
    {PREF_ft_vsearch, "ft_vsearch", DT_DBL, 0.01, nullptr},
    {PREF_writeIFL, "writeIFL", DT_INT, 1, nullptr},
    {PREF_matchFNO, "matchFNO", DT_INT, 0, nullptr},
    {PREF_oglcam, "oglcam", DT_INT, 0, nullptr},
    {PREF_OGLVPT, "oglcam", DT_INT, 0, nullptr},
    {PREF_aagred, "aagred", DT_INT, 1, nullptr},
    {PREF_HORIPLAY, nullptr, DT_INT, 0, nullptr},
    {PREF_MANYFLOAT, nullptr, DT_INT, 0, nullptr},
    {PREF_perStereoMode, "perStereoMode", DT_INT, 49, nullptr},
    {PREF_perInterocular, "perInterocular", DT_DBL, 0.2, nullptr},
    {PREF_perVergence, "perVergence", DT_DBL, 10.0, nullptr},
    {PREF_read1f, "read1f", DT_INT, 1, nullptr},
    {PREF_nudge, "nudge", DT_DBL, 0.25, nullptr},
    {PREF_showSolid, "showSolid", DT_INT, 1048592, nullptr},
    {PREF_autogen, "autogen", DT_INT, 2, nullptr},
    {PREF_autosmooth, "autosmooth", DT_INT, 0, nullptr},
    {PREF_groupColor, "groupColor", DT_INT, 1, nullptr},
    {PREF_showtrails, "showtrails", DT_INT, 0, nullptr},
    {PREF_TAFFY, nullptr, DT_INT, 4106, nullptr},
    {PREF_stayalive, "stayalive", DT_INT, 10, nullptr},
    {PREF_horizon, "horizon", DT_INT, 1, nullptr},
    {PREF_DSHOW, nullptr, DT_INT, 1, nullptr},
    {PREF_autoplace, "autoplace", DT_INT, -1, nullptr},
    {PREF_srchSolved, "srchSolved", DT_INT, 1, nullptr},
    {PREF_autosave, "autosave", DT_INT, 1, nullptr},
    {PREF_corners, "corners", DT_INT, 0, nullptr},
    {PREF_autoinc, "autoinc", DT_INT, 0, nullptr},
    {PREF_mrucount, "mrucount", DT_INT, 10, nullptr},
    {PREF_mruexpcount, "mruexpcount", DT_INT, 3, nullptr},
    {PREF_showbliptrails, "showbliptrails", DT_INT, 1, nullptr},
    {PREF_minbliptrail, "minbliptrail", DT_INT, 0, nullptr},
    {PREF_onlyunass, "onlyunass", DT_INT, 1, nullptr},
    {PREF_showbltype, "showbltype", DT_INT, 0, nullptr},
    {PREF_showUndoRedo, "showUndoRedo", DT_INT, 1, nullptr},
    {PREF_phzwidrim, "phzwidrim", DT_INT, 0, nullptr, 1300, 1},
    {PREF_manhattan, "manhattan", DT_INT, 1, nullptr},
    {PREF_phzvert, "phzvert", DT_INT, 0, nullptr},
    {PREF_rightPan, "rightPan", DT_INT, 0, nullptr},
    {PREF_secondPan, "secondPan", DT_INT, 1, nullptr},
    {PREF_fontname, "fontname", DT_STR, 0, "Segoe UI"},
    {PREF_fontsize, "fontsize", DT_INT, 14, nullptr},
    {101, nullptr, DT_DBL, 1.0, nullptr},
    {PREF_highdpi, "highdpi", DT_INT, 0, nullptr},
    {PREF_bigfontname, "bigfontname", DT_STR, 0, "Tahoma"},
    {PREF_bigfontsize, "bigfontsize", DT_INT, 22, nullptr},
    {PREF_macDrop, "macDrop", DT_INT, 0, nullptr},
    {PREF_req2clk, "req2clk", DT_INT, 1, nullptr},
    {PREF_popupTkMd, "popupTkMd", DT_INT, 1, nullptr},
    {PREF_popupTkSz, "popupTkSz", DT_INT, 48, nullptr},
    {PREF_popupTkPos, "popupTkPos", DT_INT, 1, nullptr},
    {PREF_leading, "leading", DT_DBL, 1.2, nullptr},
    {PREF_topTime, "topTime", DT_INT, 0, nullptr},
    {PREF_shoglerr, "shoglerr", DT_INT, 1, nullptr},
    {PREF_enableRolling, "enableRolling", DT_INT, 0, nullptr},
    {PREF_rollingShutter, "rollingShutter", DT_DBL, 0.4, nullptr},
    {PREF_maxcache, "maxcache", DT_DBL, 0.0, nullptr},
    {PREF_matrixMult, "matrixMult", DT_DBL, 0.025, nullptr},
    {PREF_notifyUpd, "notifyUpd", DT_INT, 1, nullptr},
    {PREF_pythonExec, "pythonExec", DT_STR, 0, ""},
    {PREF_minLisPort, "minLisPort", DT_INT, 59200, nullptr},
    {PREF_maxLisPort, "maxLisPort", DT_INT, 59300, nullptr},
    {PREF_language, "language", DT_STR, 0, ""},
    {PREF_rdrord0, "rdrord0", DT_INT, 4, nullptr},
    {PREF_rdrord1, "rdrord1", DT_INT, 2, nullptr},
    {PREF_rdrord2, "rdrord2", DT_INT, 3, nullptr},
    {PREF_rdrord3, "rdrord3", DT_INT, 1, nullptr},
    {PREF_rdrord4, "rdrord4", DT_INT, 5, nullptr},
    {188, nullptr, DT_INT, 0, nullptr},
    {189, nullptr, DT_INT, 0, nullptr},
    {190, nullptr, DT_INT, 0, nullptr},
    {PREF_rdrthread, "rdrthread", DT_INT, 2, nullptr},
    {PREF_mincacheshot, "mincacheshot", DT_DBL, 1.0, nullptr},
    {PREF_maxcacheshot, "maxcacheshot", DT_DBL, 50.0, nullptr},
    {PREF_maxdiskcache, "maxdiskcache", DT_DBL, 250.0, nullptr},
    {PREF_diskCacheIs8Bit, "diskCacheIs8Bit", DT_INT, 0, nullptr},
    {PREF_defwinw, "defwinw", DT_INT, 960, nullptr},
    {PREF_defwinh, "defwinh", DT_INT, 666, nullptr},
    {PREF_swRender, "swRender", DT_INT, 1, nullptr},
    {200, nullptr, DT_INT, 1, nullptr},
    {PREF_aacamvu, "aacamvu", DT_INT, 1, nullptr},
    {PREF_aa3dview, "aa3dview", DT_INT, 1, nullptr},
    {PREF_aapersp, "aapersp", DT_INT, 1, nullptr},
    {PREF_aalinewidth, "aalinewidth", DT_DBL, 1.0, nullptr},
    {PREF_aagrlinewidth, "aagrlinewidth", DT_DBL, 1.5, nullptr},
    {PREF_aawirewidth, "aawirewidth", DT_DBL, 1.0, nullptr},
    {PREF_citymodels, "citymodels", DT_INT, 0, nullptr},
    {PREF_lightwire, "lightwire", DT_INT, 1, nullptr},
    {PREF_psmode, "psmode", DT_INT, 1, nullptr},
    {PREF_pshgrid, "pshgrid", DT_INT, 32, nullptr},
    {PREF_psvgrid, "psvgrid", DT_INT, 24, nullptr},
    {PREF_pssdist, "pssdist", DT_DBL, 2.0, nullptr},
    {PREF_enableVBO, "enableVBO", DT_INT, 1, nullptr},
    {PREF_mayaNav, "mayaNav", DT_INT, -1, nullptr},
    {PREF_trackersAsX, "trackersAsX", DT_INT, 0, nullptr},
    {PREF_nudgeSensitivity, "nudgeSensitivity", DT_DBL, 1.0, nullptr},
    {PREF_lidarLimit, "lidarLimit", DT_DBL, 10.0, nullptr},
    {PREF_lidarPattern, "lidarPattern", DT_INT, 0, nullptr},
    {PREF_plnposmaxsm, "plnposmaxsm", DT_DBL, 0.015, nullptr},
    {PREF_plnrotmaxsm, "plnrotmaxsm", DT_DBL, 0.017453292519943295, nullptr},
    {PREF_plnposmaxhh, "plnposmaxhh", DT_DBL, 0.025, nullptr},
    {PREF_plnrotmaxhh, "plnrotmaxhh", DT_DBL, 0.04363323129985824, nullptr},
    {PREF_plnsclmaxfx, "plnsclmaxfx", DT_DBL, 0.005, nullptr},
    {PREF_plnsclmaxzm, "plnsclmaxzm", DT_DBL, 0.025, nullptr},
    {PREF_plnhaspmax, "plnhaspmax", DT_DBL, 0.01, nullptr},
    {PREF_plnposstep, "plnposstep", DT_DBL, 4.0, nullptr},
    {PREF_plnrotstep, "plnrotstep", DT_DBL, 0.017453292519943295, nullptr},
    {PREF_plnsclstep, "plnsclstep", DT_DBL, 0.005, nullptr},
    {PREF_plnposallow, "plnposallow", DT_DBL, 1.5, nullptr},
    {PREF_plnrotallow, "plnrotallow", DT_DBL, 1.5, nullptr},
    {PREF_plnsclallow, "plnsclallow", DT_DBL, 1.5, nullptr},
    {PREF_plnmaxlines, "plnmaxlines", DT_INT, 12, nullptr},
    {PREF_plnminlinespace, "plnminlinespace", DT_INT, 30, nullptr},
    {PREF_alphaSuffix, "alphaSuffix", DT_STR, 0, "_alpha.png"},
    {PREF_shutterAngle, "shutterAngle", DT_INT, 180, nullptr},
    {PREF_shutterPhase, "shutterPhase", DT_INT, -90, nullptr},
    {PREF_texFalloff, "texFalloff", DT_DBL, 5.0, nullptr},
    {PREF_enableTexDistWei, "enableTexDistWei", DT_INT, 1, nullptr},
    {PREF_lidarEnCtr, "lidarEnCtr", DT_INT, 1, nullptr},
    {PREF_mwjSpeak, "mwjSpeak", DT_INT, 0, nullptr},
    {PREF_mwjListen, "mwjListen", DT_INT, 0, nullptr},
    {PREF_autosaveEnable, "autosaveEnable", DT_INT, 2, nullptr},
    {PREF_autosaveAsk, "autosaveAsk", DT_INT, 1, nullptr},
    {PREF_limitEna, "limitEna", DT_INT, 0, nullptr},
    {PREF_limitCnt, "limitCnt", DT_INT, 10, nullptr},
    {PREF_noteDefaultFrames, "noteDefaultFrames", DT_INT, 24, nullptr},
    {PREF_savebackup, "savebackup", DT_INT, 0, nullptr},
    {PREF_autoincMin, "autoincMin", DT_INT, 0, nullptr},
    {PREF_incOpen, "incOpen", DT_INT, 0, nullptr},
    {PREF_lidarAxes, "lidarAxes", DT_INT, 0, nullptr},
    {PREF_worldSize, "worldSize", DT_DBL, 100.0, nullptr},
    {PREF_noFlushMsg, "noFlushMsg", DT_INT, 1, nullptr},
    {PREF_crossHairWid, "crossHairWid", DT_DBL, 0.15, nullptr},
    {PREF_crossHairHei, "crossHairHei", DT_DBL, 0.25, nullptr},
    {PREF_smoothWarning, "smoothWarning", DT_INT, 20, nullptr},
    {PREF_dpxUVmap, "dpxUVmap", DT_INT, 1, nullptr},
    {PREF_exrUVmap, "exrUVmap", DT_INT, 4, nullptr},
    {PREF_pngUVmap, "pngUVmap", DT_INT, 1, nullptr},
    {PREF_sgiUVmap, "sgiUVmap", DT_INT, 1, nullptr},
    {PREF_tifUVmap, "tifUVmap", DT_INT, 1, nullptr},
    {PREF_uvMapSuffix, "uvMapSuffix", DT_STR, 0, "Redistort"},
    {PREF_uvMapMargin, "uvMapMargin", DT_DBL, 0.75, nullptr},
    {PREF_cinemaDNGrules, "cinemaDNGrules", DT_INT, 1, nullptr},
    {PREF_rmsPoor, "rmsPoor", DT_DBL, 1.0, nullptr},
    {PREF_rmsBad, "rmsBad", DT_DBL, 2.0, nullptr},
    {PREF_errvuSole, "errvuSole", DT_INT, 0, nullptr},
    {PREF_COLOR_LEVEL, nullptr, DT_INT, 2, nullptr},
    {PREF_roomIcons, "roomIcons", DT_INT, 2, nullptr},
    {PREF_geoDensity, "geoDensity", DT_INT, 12, nullptr},
    {PREF_geoSlope, "geoSlope", DT_DBL, 4.0, nullptr},
    {PREF_geoFineDensity, "geoFineDensity", DT_INT, 8, nullptr},
    {PREF_hitWireSolid, "hitWireSolid", DT_INT, 0, nullptr},
    {PREF_tc_uithres, "tc_uithres", DT_DBL, 2.0, nullptr},
    {PREF_tc_hierr, "tc_hierr", DT_DBL, 0.3, nullptr},
    {PREF_tc_neterr, "tc_neterr", DT_DBL, 2.0, nullptr},
    {PREF_tc_short, "tc_short", DT_INT, 6, nullptr},
    {PREF_tc_farish, "tc_farish", DT_DBL, 5.0, nullptr},
    {PREF_tc_fixes, "tc_fixes", DT_INT, -326, nullptr},
    {PREF_tc_showing, "tc_showing", DT_INT, 0, nullptr},
    {PREF_autoclean, "autoclean", DT_INT, 0, nullptr},
    {PREF_undoLists, "undoLists", DT_INT, 0, nullptr},
    {PREF_noRoomOnLayout, "noRoomOnLayout", DT_INT, 0, nullptr},
    {PREF_noLayoutOnRoom, "noLayoutOnRoom", DT_INT, 0, nullptr},
    {PREF_noLayoutOnIcon, "noLayoutOnIcon", DT_INT, 1, nullptr},
    {PREF_pivBboxSnap, "pivBboxSnap", DT_DBL, 0.005, nullptr},
    {PREF_geoMargin, "geoMargin", DT_DBL, 0.075, nullptr},
    {PREF_geoOverscan, "geoOverscan", DT_DBL, 0.5, nullptr},
    {PREF_geoCareFilter, "geoCareFilter", DT_DBL, 8.0, nullptr},
    {PREF_UNDO_HINT_SHOWN, nullptr, DT_INT, 0, nullptr},
    {PREF_startInGraph, "startInGraph", DT_INT, 1, nullptr},
    {PREF_enableTwoSided, "enableTwoSided", DT_INT, 1, nullptr},
    {PREF_MENU_296, nullptr, DT_INT, 0, nullptr},
    {PREF_noclipEXR, "noclipEXR", DT_INT, 0, nullptr},
    {PREF_defaultWAM, "defaultWAM", DT_INT, 1, nullptr},
    {PREF_only1Misc, "only1Misc", DT_INT, 1, nullptr},
    {PREF_defaultImageOutCompression, "defaultImageOutCompression", DT_STR, 0, ""},
    {PREF_airUpdate, "airUpdate", DT_DBL, 0.25, nullptr},
    {PREF_mayaTumble, "mayaTumble", DT_INT, 0, nullptr},
    {PREF_camScale, "camScale", DT_DBL, 0.07, nullptr},
    {PREF_objScale, "objScale", DT_DBL, 0.03, nullptr},
    {305, nullptr, DT_INT, 7, nullptr},
    {PREF_redMemPool, "redMemPool", DT_INT, 4096, nullptr},
    {PREF_redGpuPool, "redGpuPool", DT_INT, 4096, nullptr},
    {PREF_redConFrame, "redConFrame", DT_INT, 3, nullptr},
    {PREF_redThread, "redThread", DT_INT, 0, nullptr},
    {PREF_redImage, "redImage", DT_INT, 0, nullptr},
    {PREF_redDevice, "redDevice", DT_INT, 0, nullptr},
    {PREF_only1CamPer, "only1CamPer", DT_INT, 1, nullptr},
    {PREF_meshDeDupeMin, "meshDeDupeMin", DT_DBL, 2.0, nullptr},
    {PREF_meshDeDupeMode, "meshDeDupeMode", DT_INT, -1, nullptr},
    {PREF_tbarBkgInit, "tbarBkgInit", DT_INT, 0, nullptr},
    {316, nullptr, DT_INT, 1, nullptr},
    {PREF_noteStationary, "noteStationary", DT_INT, 0, nullptr},
    {PREF_mruruncount, "mruruncount", DT_INT, 3, nullptr},
    {PREF_dmaxFactor, "dmaxFactor", DT_DBL, 0.005, nullptr},
    {PREF_startMorwena, "startMorwena", DT_INT, 0, nullptr},
    {PREF_defaultImageOutExt, "defaultImageOutExt", DT_STR, 0, ""},
    {PREF_enforceBlipTrail, "enforceBlipTrail", DT_INT, 0, nullptr},
    {PREF_defkeytypePos, "defkeytypePos", DT_INT, 1, nullptr},
    {PREF_defkeytypeRot, "defkeytypeRot", DT_INT, 1, nullptr},
    {PREF_noTTipTracking, "noTTipTracking", DT_INT, 1, nullptr},
    {PREF_defaultFPS, "defaultFPS", DT_DBL, 24.0, nullptr},
    {PREF_mobjDeletable, "mobjDeletable", DT_INT, 1, nullptr},
    {PREF_autoPosOnly, "autoPosOnly", DT_INT, 1, nullptr},
    {PREF_perspectFOV, "perspectFOV", DT_DBL, 45.0, nullptr},
    {PREF_vucacheMode, "vucacheMode", DT_INT, 3, nullptr},
    {PREF_placementsOnly, "placementsOnly", DT_INT, 0, nullptr},
    {334, nullptr, DT_INT, 22, nullptr},
    {335, nullptr, DT_INT, 22, nullptr},
    {336, nullptr, DT_INT, 2, nullptr},
    {337, nullptr, DT_INT, 2, nullptr},
    {PREF_showPath, "showPath", DT_INT, 1, nullptr},
    {PREF_beepOnLockout, "beepOnLockout", DT_INT, 1, nullptr},
    {PREF_handleSize, "handleSize", DT_INT, 2, nullptr, 2999, 3},
    {PREF_lockToHost, "lockToHost", DT_INT, 1, nullptr},
    {PREF_alwaysToActive, "alwaysToActive", DT_INT, 0, nullptr},
    {PREF_maxipnt, "maxipnt", DT_INT, 0, nullptr},
    {PREF_autoVR, "autoVR", DT_INT, -1, nullptr},
    {PREF_keyAllPoints, "keyAllPoints", DT_INT, 1, nullptr},
    {PREF_headSize, "headSize", DT_DBL, 2.5, nullptr},
    {PREF_undoMinimum, "undoMinimum", DT_INT, 12, nullptr},
    {PREF_undoMemory, "undoMemory", DT_INT, 100, nullptr},
    {PREF_undoOverage, "undoOverage", DT_INT, 5, nullptr},
    {PREF_ensureNormals, "ensureNormals", DT_INT, 1, nullptr},
    {PREF_colorMapSides, "colorMapSides", DT_INT, 64, nullptr},
    {PREF_undoCondenseAfter, "undoCondenseAfter", DT_INT, 10, nullptr},
    {PREF_undoMenuCount, "undoMenuCount", DT_INT, 40, nullptr},
    {PREF_writeIndex, "writeIndex", DT_INT, 1, nullptr},
    {PREF_startingNormalThres, "startingNormalThres", DT_DBL, 0.02, nullptr},
    {PREF_startingTripodThres, "startingTripodThres", DT_DBL, 0.0005, nullptr},
    {PREF_starting360VRThres, "starting360VRThres", DT_DBL, 0.06, nullptr},
    {PREF_nextPieceSize, "nextPieceSize", DT_INT, 2000, nullptr},
    {PREF_nextPieceOverlap, "nextPieceOverlap", DT_INT, 200, nullptr},
    {360, nullptr, DT_INT, 0, nullptr},
    {361, nullptr, DT_INT, 0, nullptr},
    {PREF_handleSlop, "handleSlop", DT_INT, 2, nullptr, 2999, 3},
    {PREF_hitlineTOL, "hitlineTOL", DT_INT, 4, nullptr, 2999, 5},
    {PREF_followSel, "followSel", DT_INT, 1, nullptr},
    {PREF_showseedkeys, "showseedkeys", DT_INT, 1, nullptr},
    {PREF_pntJiggle, "pntJiggle", DT_DBL, 0.0, nullptr},
    {PREF_fpathJiggle, "fpathJiggle", DT_DBL, 0.01, nullptr},
    {PREF_rpathJiggle, "rpathJiggle", DT_DBL, 0.0, nullptr},
    {PREF_pntpathJiggle, "pntpathJiggle", DT_DBL, 0.0, nullptr},
    {PREF_refineJiggle, "refineJiggle", DT_DBL, 0.0, nullptr},
    {PREF_glitchMode, "glitchMode", DT_INT, 1, nullptr},
    {PREF_reduceBlock, "reduceBlock", DT_INT, SOLVE_REDUCEBLOCK_DEFAULT, nullptr},
    {PREF_cutset, "cutset", DT_STR, 0, ""},
    {PREF_maxiters, "maxiters", DT_INT, SCENE_MAXITERS_DEFAULT, nullptr},
    {PREF_stopOnIters, "stopOnIters", DT_INT, 0, nullptr},
    {PREF_stopOnHPix, "stopOnHPix", DT_DBL, SCENE_STOPONHPIX_DEFAULT, nullptr},
    {PREF_troubleMode, "troubleMode", DT_INT, 0, nullptr},
    {PREF_noFarConvert, "noFarConvert", DT_INT, 0, nullptr},
    {PREF_selectAfterSolve, "selectAfterSolve", DT_INT, 1, nullptr},
    {PREF_lockSeed2Solve, "lockSeed2Solve", DT_INT, 1, nullptr},
    {PREF_rawcache, "rawcache", DT_INT, 0, nullptr},
    {PREF_vtcAxisMode, "vtcAxisMode", DT_INT, -1, nullptr},
    {PREF_askMissingFiles, "askMissingFiles", DT_INT, 1, nullptr},
    {PREF_askMissingSaveFiles, "askMissingSaveFiles", DT_INT, 1, nullptr},
    {PREF_tripodJiggle, "tripodJiggle", DT_DBL, 0.005, nullptr},
    {PREF_undoBranching, "undoBranching", DT_INT, 1, nullptr},
    {PREF_UNDOBRANCH_ASKED, nullptr, DT_INT, 0, nullptr},
    {PREF_branchToLeaf, "branchToLeaf", DT_INT, 0, nullptr},
    {PREF_branchDescHead, "branchDescHead", DT_INT, 7, nullptr},
    {PREF_branchDescTail, "branchDescTail", DT_INT, 4, nullptr},
    {PREF_litArrows, "litArrows", DT_INT, 1, nullptr},
    {392, nullptr, DT_INT, 0, nullptr},
    {PREF_stTileWidth, "stTileWidth", DT_INT, 96, nullptr},
    {PREF_stTileHeight, "stTileHeight", DT_INT, 96, nullptr},
    {PREF_stGutterWidth, "stGutterWidth", DT_INT, 12, nullptr},
    {PREF_stGutterHeight, "stGutterHeight", DT_INT, 12, nullptr},
    {PREF_relNearClip, "relNearClip", DT_DBL, 0.002, nullptr},
    {PREF_relFarClip, "relFarClip", DT_DBL, 10.0, nullptr},
    {PREF_relTrksiz, "relTrksiz", DT_DBL, 0.005, nullptr},
    {PREF_relKeysiz, "relKeysiz", DT_DBL, 0.002, nullptr},
    {PREF_relCamsiz, "relCamsiz", DT_DBL, static_cast<double>(0.07f), nullptr},
    {PREF_relObjsiz, "relObjsiz", DT_DBL, static_cast<double>(0.02f), nullptr},
    {PREF_relLitsiz, "relLitsiz", DT_DBL, 0.01, nullptr},
    {PREF_relOrbdis, "relOrbdis", DT_DBL, 0.2, nullptr},
    {PREF_nnModel, "nnModel", DT_STR, 0, ""},
    {PREF_nnBlipDensity, "nnBlipDensity", DT_DBL, 0.0, nullptr},
    {PREF_nnMinAmplitude, "nnMinAmplitude", DT_DBL, 0.0, nullptr},
    {PREF_NEWSHOT_NNSETTING, nullptr, DT_DBL, 0.0, nullptr},
    {PREF_nnTileWidth, "nnTileWidth", DT_INT, 0, nullptr},
    {PREF_nnTileHeight, "nnTileHeight", DT_INT, 0, nullptr},
    {PREF_nnTilesPerBatch, "nnTilesPerBatch", DT_INT, 0, nullptr},
    {PREF_nnThreads, "nnThreads", DT_INT, 4, nullptr},
    {PREF_nnGPUSelect, "nnGPUSelect", DT_INT, -1, nullptr},
    {PREF_nnGrowth, "nnGrowth", DT_INT, 1, nullptr},
    {PREF_nn, "nn", DT_DBL, 0.0, nullptr},
    {PREF_litracking, "litracking", DT_INT, 1, nullptr},
    {PREF_nnSupvModel, "nnSupvModel", DT_STR, 0, "NormSupv"},
    {PREF_nnSupvMinAmplitude, "nnSupvMinAmplitude", DT_DBL, 0.0, nullptr},
    {PREF_NNSUPV_INPUT, nullptr, DT_DBL, 0.0, nullptr},
    {PREF_nnSupvSearchFraction, "nnSupvSearchFraction", DT_DBL, 0.0, nullptr},
    {PREF_nnSupvSpotReduction, "nnSupvSpotReduction", DT_DBL, 0.0, nullptr},
    {PREF_defaultTrackerType, "defaultTrackerType", DT_INT, 0, nullptr},
    {PREF_objectcolorpath, "objectcolorpath", DT_INT, 0, nullptr},
    {PREF_advnetBkSize, "advnetBkSize", DT_INT, 1024, nullptr},
    {PREF_advnetWinSize, "advnetWinSize", DT_INT, 512, nullptr},
    {PREF_arriInFlight, "arriInFlight", DT_INT, 6, nullptr},
    {PREF_arriGPU, "arriGPU", DT_INT, 1, nullptr},
    {PREF_arriNWorkers, "arriNWorkers", DT_INT, 4, nullptr},
    {PREF_arriCPUThreads, "arriCPUThreads", DT_INT, 0, nullptr},
    {PREF_bmdInFlight, "bmdInFlight", DT_INT, 6, nullptr},
    {PREF_bmdGPU, "bmdGPU", DT_INT, 1, nullptr},
    {PREF_bmdNBuffers, "bmdNBuffers", DT_INT, 10, nullptr},
    {PREF_ignoreBMDaspect, "ignoreBMDaspect", DT_INT, 1, nullptr},
    {PREF_readsInFlight, "readsInFlight", DT_INT, 12, nullptr},
    {PREF_framesInFlight, "framesInFlight", DT_INT, 12, nullptr},
    {PREF_redInFlight, "redInFlight", DT_INT, 6, nullptr},
    {PREF_redNWorkers, "redNWorkers", DT_INT, 4, nullptr},
    {PREF_redGPU, "redGPU", DT_INT, -1, nullptr},
    {PREF_btn_gradient, "btn_gradient", DT_INT, 0, nullptr},
    {PREF_simpleShot, "simpleShot", DT_INT, 1, nullptr},
    {PREF_stdFrameRates, "stdFrameRates", DT_STR, 0, "23.976 24 25 29.97 30 59.94 50 60 119.88 239.76"},
    {PREF_stBigTileWidth, "stBigTileWidth", DT_INT, 144, nullptr},
    {PREF_stBigTileHeight, "stBigTileHeight", DT_INT, 144, nullptr},
    {PREF_stBigGutterWidth, "stBigGutterWidth", DT_INT, 16, nullptr},
    {PREF_stBigGutterHeight, "stBigGutterHeight", DT_INT, 16, nullptr},
    {PREF_reverseWheel, "reverseWheel", DT_INT, 0, nullptr},
    {PREF_showViewportSpacing, "showViewportSpacing", DT_INT, 1, nullptr},
    {PREF_exrUVMcmp, "exrUVMcmp", DT_STR, 0, "none"},
    {PREF_sgiUVMcmp, "sgiUVMcmp", DT_STR, 0, "none"},
    {PREF_tifUVMcmp, "tifUVMcmp", DT_STR, 0, "none"},
    {PREF_defaultRenderExt, "defaultRenderExt", DT_STR, 0, ""},
    {PREF_defaultRenderCompression, "defaultRenderCompression", DT_STR, 0, "none"},
    {PREF_perKeepLast, "perKeepLast", DT_INT, 1, nullptr},
    {PREF_ssKeepLast, "ssKeepLast", DT_INT, 1, nullptr},
    {PREF_roundScroll, "roundScroll", DT_INT, 1, nullptr},
    {PREF_thicker_2x, "thicker_2x", DT_INT, 1, nullptr, 1300, 2},
    {PREF_fontsize_2x, "fontsize_2x", DT_INT, 26, nullptr},
    {PREF_winMaxAdj, "winMaxAdj", DT_STR, 0, "8,0,8,8"},
    {PREF_upgradeCodePage, "upgradeCodePage", DT_INT, 1252, nullptr},
    {PREF_UTF8, nullptr, DT_INT, 1, nullptr},
    {PREF_ttlanguage, "ttlanguage", DT_STR, 0, ""},
    {PREF_ttMenus, "ttMenus", DT_INT, 1, nullptr},
    {PREF_ttAutoSet, "ttAutoSet", DT_INT, 1, nullptr},
    {PREF_ttScripts, "ttScripts", DT_INT, 0, nullptr},
    {PREF_maxTooltipWidth, "maxTooltipWidth", DT_INT, 400, nullptr},
    {466, nullptr, DT_INT, 1, nullptr},
    {PREF_perModeToggleMode, "perModeToggleMode", DT_INT, -1, nullptr},
    {PREF_ttDialogs, "ttDialogs", DT_INT, 0, nullptr},
    {PREF_proresRdrEna, "proresRdrEna", DT_INT, 1, nullptr},
    {PREF_proresBuffers, "proresBuffers", DT_INT, 8, nullptr},
    {PREF_proresDecoders, "proresDecoders", DT_INT, 2, nullptr},
    {PREF_proresVerbose, "proresVerbose", DT_INT, 1, nullptr},
    {PREF_proresCompression, "proresCompression", DT_INT, 0, nullptr},
    {PREF_proresColor, "proresColor", DT_INT, 0, nullptr},
    {475, nullptr, DT_INT, 0, nullptr},
    {PREF_burnwhat, "burnwhat", DT_INT, 3, nullptr},
    {PREF_PROBLEM_SW_COUNT, nullptr, DT_INT, 10 * kProgramBuild, nullptr},
    {PREF_burnCamera, "burnCamera", DT_INT, 1, nullptr},
    {PREF_burnPerspective, "burnPerspective", DT_INT, 1, nullptr},
    {PREF_burnPreview, "burnPreview", DT_INT, 1, nullptr},
    {PREF_burnSaveSeq, "burnSaveSeq", DT_INT, 1, nullptr},
    {PREF_redTCselect, "redTCselect", DT_INT, 0, nullptr},
    {PREF_initResample, "initResample", DT_INT, 1, nullptr},
    {PREF_singleSpline, "singleSpline", DT_INT, 1, nullptr},
    {PREF_keepMissingRez, "keepMissingRez", DT_INT, 1, nullptr},
    {PREF_kurvesByDefault, "kurvesByDefault", DT_INT, 1, nullptr},
    {PREF_askAboutLink, "askAboutLink", DT_INT, 0, nullptr},
    {PREF_mondoLink, "mondoLink", DT_INT, 1, nullptr},
    {PREF_rotoOverlayAlpha, "rotoOverlayAlpha", DT_DBL, 0.44, nullptr},
    {PREF_gscreenOverlayAlpha, "gscreenOverlayAlpha", DT_DBL, 0.5, nullptr},
    {PREF_smallVertexSize, "smallVertexSize", DT_DBL, 1.0, nullptr},
    {PREF_keepWorldSize, "keepWorldSize", DT_INT, 0, nullptr},
    {493, nullptr, DT_INT, -1, nullptr},
    {PREF_fileNewScript, "fileNewScript", DT_STR, 0, ""},
    {PREF_postSolveScript, "postSolveScript", DT_STR, 0, "Post-Solve Script"},
    {PREF_autoSqueeze, "autoSqueeze", DT_INT, -1, nullptr},
    {PREF_autoCloseSolver, "autoCloseSolver", DT_INT, 1, nullptr},
    {PREF_checkUpdates, "checkUpdates", DT_INT, -1, nullptr},
    {PREF_batchJobMinutes, "batchJobMinutes", DT_INT, 0, nullptr},
};

// Follows the table by itself when a row is added, but the row must go in at its place by id:
// FindPrefDef does a binary search over these rows.
constexpr int32_t kCount = static_cast<int32_t>(sizeof kPrefs / sizeof kPrefs[0]);

// Folder presets: name and the folder under the user folder (null: none).
struct FolderPreset {
  // Copied into FolderPresetNames by InitPrefs, so it may not be null.
  const char* name;
  // Null gives an empty default path, and the store then holds an empty text for that folder.
  const char* sub;
  // When true, InitPrefs makes the folder at once, provided a user folder is known. When false,
  // the path is only recorded.
  bool create;
};
// Row order is the folder index used in FolderPresetNames, FolderPresetDefaults and the
// PREF_FOLDER table. A row short would leave a null name at the end, which InitPrefs would assign
// to a std::string, so keep the rows in step with PREF_FOLDER_COUNT.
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

// The tc_ rows of kPrefs hold the same seven values. InitPrefs writes this record, while the
// getters without a default argument fall back to the rows, so a change has to be made in both
// places.
constexpr CleanupPrefs kFactoryCleanup = {2.0, 0.3, 2.0, 6, 5.0, -326, 0};

// Used whenever no other hooks are installed, so the store can be built and read without a user
// interface.
PrefHooks gHeadless;
// Not null at any time: SetPrefHooks puts gHeadless here when it is given null. That is why the
// code below calls through it without a test.
PrefHooks* gHooks = &gHeadless;

// Set when a damaged preference file could not be moved aside: it is then
// never overwritten in this run.
bool gKeepDamagedFile = false;

// The datum in root slot id of db when it has that type and length (any
// length when len < 0), else null.
const Datum* DatumIn(const SceneDb* db, int32_t id, int32_t type, int32_t len) {
  // Ids up to PREF_COLOR are refused because that slot holds the colour list, which is read
  // through ColorListIn instead.
  if (!db || id <= PREF_COLOR) return nullptr;
  const NodeTab* root = db->Root();
  // A store read from a file may have fewer slots than there are ids now, so the id is checked
  // against the count before the slot is fetched.
  if (!root || id >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(id);
  if (!n || n->Type() != type) return nullptr;
  const Datum* d = static_cast<const Datum*>(n);
  // Callers that copy a fixed number of bytes pass that length and may then copy without a further
  // check. Texts vary in length, so PrefString passes -1.
  return len < 0 || d->Elem_Len() == len ? d : nullptr;
}

// The result points into the store. PutPref may replace the whole node, so use the pointer at once
// and do not hold it over a write.
const Datum* PrefDatum(int32_t id, int32_t type, int32_t len) { return DatumIn(AppPrefs, id, type, len); }

// The colour table of db when it is a list of int32.
const ListHdr* ColorListIn(const SceneDb* db) {
  // Works on a given store and not on AppPrefs, since UpdatePrefs needs the colours of the old
  // store and of the new one side by side.
  if (!db) return nullptr;
  const NodeTab* root = db->Root();
  if (!root || root->Count() <= PREF_COLOR) return nullptr;
  const NodeHdr* n = root->Get(PREF_COLOR);
  if (!n || n->Type() != DT_LIS) return nullptr;
  const ListHdr* l = static_cast<const ListHdr*>(n);
  // The element test lets callers copy 4 bytes from each element. A list of another element type
  // or size counts as no colour table, and the getters then give their default.
  return l->Elem_Type() == DT_INT && l->Elem_Len() == 4 ? l : nullptr;
}

const ListHdr* ColorList() { return ColorListIn(AppPrefs); }

// The table in root slot id of db, else null.
const NodeTab* TableIn(const SceneDb* db, int32_t id) {
  // A slot that exists but holds something other than a table gives null, so UpdatePrefs skips
  // that list and keeps the factory content.
  if (!db || id < 0) return nullptr;
  const NodeTab* root = db->Root();
  if (!root || id >= root->Count()) return nullptr;
  const NodeHdr* n = root->Get(id);
  return n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n) : nullptr;
}

// Text of a datum up to its zero byte, never past its end.
std::string DatumText(const Datum& d) {
  // The stored length normally includes the zero byte, but data read from a file need not have
  // one, so the search is bounded by the length. The four bytes a, b, 0, c give "ab"; the two
  // bytes a, b with no zero also give "ab".
  const char* p = static_cast<const char*>(d.Bytes());
  const int32_t len = d.Elem_Len();
  if (!p || len <= 0) return std::string();
  const void* z = std::memchr(p, 0, static_cast<size_t>(len));
  return std::string(p, z ? static_cast<size_t>(static_cast<const char*>(z) - p) : static_cast<size_t>(len));
}

// Item k of a table when it is a text.
bool TextItem(const NodeTab& t, int32_t k, std::string& out) {
  // On false, out keeps what it held before. The callers reuse one string over a loop, so they
  // must test the result before they use the text.
  const NodeHdr* n = t.Get(k);
  if (!n || n->Type() != DT_STR) return false;
  out = DatumText(*static_cast<const Datum*>(n));
  return true;
}

// Reports the asserted condition as a result too, so a setter can back out when execution goes on
// past the assertion.
bool StoreReady() {
  ZV_ASSERT_TEXT(AppPrefs, "AppPrefs");
  return AppPrefs != nullptr;
}

// Writes a value into root slot id without recording; a slot of another type
// or length is replaced whole.
void PutPref(int32_t id, int32_t type, const void* src, int32_t len) {
  // All scalar setters end here. The caller gives the length in bytes, for a text with its zero
  // byte included.
  ZV_ASSERT_TEXT(id > PREF_COLOR, "id > PREF_COLOR");
  if (id <= PREF_COLOR || !StoreReady()) return;
  // suppress is a counter and not a flag, so this nests: InitPrefs has already raised it when
  // SaveCleanupPrefs comes through here, and it must still be raised afterwards. No return may
  // stand between this line and the matching decrement.
  ++AppPrefs->suppress;
  // Writing in place is kept for a slot that already has exactly this type and length, or that
  // reads as DT_NUL. Changing "ab" to "xy" keeps 3 bytes and is written in place; changing it to
  // "abc" needs 4 bytes and takes the other branch.
  if (PrefDatum(id, type, len) || AppPrefs->GetSafeType(id) == DT_NUL) {
    AppPrefs->SetValue(type, src, len, id);
  } else {
    // The new node is handed to the store, so it is not deleted here.
    AppPrefs->PutNode(new Datum(type, src, len), id);
  }
  --AppPrefs->suppress;
}

// The room number of a room-definition text (tab-separated: four texts, then
// five ints of which the first is the number); 0 when it has none.
int32_t RoomNumber(const std::string& text) {
  // Steps over four tabs and reads the number that starts the fifth field: for "A", "B", "C", "D",
  // "7" joined by tabs, pos ends on the 7 and the result is 7. UpdatePrefs treats a result below 1
  // as a room without a number.
  size_t pos = 0;
  for (int field = 0; field < 4; ++field) {
    pos = text.find('\t', pos);
    // Fewer than four tabs means the text is not a full room definition.
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  const char* p = text.c_str() + pos;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  // end == p means that strtol found no digits. The range test is needed because long may be wider
  // than int32_t, and the cast below would otherwise change the number without notice.
  if (end == p || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// These labels serve only the text of DumpPrefs, where a table slot has no key in kPrefs to show.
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
// Meant for short pieces: one call adds at most 255 characters. User texts of any length go
// through AppendQuoted, which appends byte by byte.
void AppendF(std::string& out, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text would have had, not what it wrote. For a result of
  // 300 the buffer holds 255 characters and a zero byte, so the count is cut to 255 to stay inside
  // the buffer. A negative result is an encoding error and adds nothing.
  if (n > 0) out.append(buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

// Text with control characters and backslashes escaped, for the dump.
void AppendQuoted(std::string& out, const std::string& s) {
  out += '"';
  // The loop variable has to be unsigned: as a signed char, the bytes of a UTF-8 character are
  // negative and would pass the test for control characters. As it stands they go out unchanged.
  for (unsigned char c : s) {
    // The quote mark is escaped as well, so that the closing quote of an entry can be told from
    // one inside the text.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // A tab comes out as \x09 and a line feed as \x0a, which keeps each entry of the dump on one
      // line.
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
  // sysconf gives -1 for a value it cannot tell, and the result is then 0, meaning unknown.
  // MaxCacheDefault turns that into 0.0, the preference stays unset, and the cache limit falls to
  // kMinImageMemory.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  // One factor is widened before the multiplication, so the product is computed in 64 bits even
  // where long has 32.
  return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

std::recursive_mutex& FrameCacheLock() {
  // Made on the first call, which the language makes safe between threads, and not deleted, so
  // destructors that run at exit can still lock it. It is recursive because MemoryPrefDefaults
  // holds it while it calls the cache functions, which may lock it again on the same thread.
  static std::recursive_mutex* lock = new std::recursive_mutex;  // outlives static caches
  return *lock;
}

namespace {
// Both stay null until a backend is set. A program without an image cache then reports 0 bytes
// held, and the trimming loop in MemoryPrefDefaults does not start.
std::atomic<int64_t (*)()> gCacheBytes{nullptr};
std::atomic<bool (*)()> gCachePurge{nullptr};
}  // namespace

// Takes plain functions without a context argument, so the backend has to find its cache by
// itself. A null member puts back the answer used when there is no cache.
void SetImageCacheBackend(const ImageCacheBackend& backend) {
  gCacheBytes = backend.bytes;
  gCachePurge = backend.purge;
}

std::recursive_mutex& PrefHooks::ImageCacheLock() { return FrameCacheLock(); }

int64_t PrefHooks::ImageCacheBytes() {
  // The pointer is loaded once into a local, so the test and the call use the same function even
  // if the backend is changed in between.
  auto f = gCacheBytes.load();
  return f ? f() : 0;
}

bool PrefHooks::PurgeOneFrame() {
  auto f = gCachePurge.load();
  // False means that nothing was purged. MemoryPrefDefaults relies on it to end its loop, so a
  // backend must not answer true without having freed something.
  return f ? f() : false;
}

// Returns the hooks in use before, so a caller can put them back later. The object is not taken
// over and has to live as long as it is installed. gHooks is a plain pointer, so change it only
// while no other thread uses the hooks.
PrefHooks* SetPrefHooks(PrefHooks* hooks) {
  PrefHooks* old = gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return old;
}

PrefHooks& CurrentPrefHooks() { return *gHooks; }

// ---------------------------------------------------------------- table

const PrefDef* PrefDefs(int32_t& count) {
  // Gives out the static table itself, not a copy; it stays valid for the whole run.
  count = kCount;
  return kPrefs;
}

const PrefDef* FindPrefDef(int32_t id) {
  const PrefDef* end = kPrefs + kCount;
  // lower_bound stops at the first row whose id is not below the wanted one. For an id without a
  // row that is the next larger row, or the end, so both are ruled out before the row is returned.
  const PrefDef* it = std::lower_bound(kPrefs, end, id, [](const PrefDef& d, int32_t v) { return d.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

// A walk over all rows, since the table is ordered by id and not by key. The first match wins:
// "oglcam" stands in two rows and gives the one for PREF_oglcam. Rows with a null key cannot be
// found this way.
const PrefDef* FindPrefDefByKey(const char* key) {
  if (!key) return nullptr;
  for (const PrefDef& d : kPrefs)
    if (d.key && std::strcmp(d.key, key) == 0) return &d;
  return nullptr;
}

double PrefDefaultNumber(const PrefDef& d, int32_t screenWidth) {
  // The limit itself still counts as narrow. The PREF_handleSize row has 2, with 3 above 2999: a
  // width of 2999 gives 2 and a width of 3000 gives 3. A row whose wideAbove is 0 gives its plain
  // number at any width.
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
  // Whatever AppPrefs points to is lost here. UpdatePrefs, which still needs the old store,
  // therefore sets AppPrefs to null before it calls this.
  delete AppPrefs;
  // Assigned to the global before it is filled, because SaveCleanupPrefs further down writes
  // through setters that work on AppPrefs and not on db.
  AppPrefs = new SceneDb;
  SceneDb& db = *AppPrefs;
  // Raised for the whole build, so that filling the store is not recorded as a series of changes.
  ++db.suppress;
  const int32_t zero = 0;
  // The colour list has to be in place before the loop at the end writes its elements by index.
  db.MakeList(DT_INT, &zero, 4, PREF_COLOR);

  // Asked once, so all screen-dependent rows are judged by the same width.
  const int32_t width = gHooks->PrimaryScreenWidth();
  for (const PrefDef& d : kPrefs) {
    // The range test relies on the ids from PREF_tc_uithres to PREF_tc_showing belonging only to
    // the clean-up record. An unrelated preference numbered between them would get no factory
    // value here.
    if (d.id >= PREF_tc_uithres && d.id <= PREF_tc_showing) continue;  // the clean-up record below
    switch (d.type) {
      case DT_INT:
        db.SetInt(static_cast<int32_t>(PrefDefaultNumber(d, width)), d.id);
        break;
      case DT_DBL:
        db.SetDouble(PrefDefaultNumber(d, width), d.id);
        break;
      // Reached by the text rows, the only other type in the table. Each of them has a text, even
      // if it is an empty one.
      default:
        db.SetString(d.text, d.id);
        break;
    }
  }
  for (int32_t id : kPrefTextLists) {
    db.MakeNode(id);
    // The rooms are filled as soon as their slot has its table. UpdatePrefs later matches the
    // user's rooms against what this hook wrote.
    if (id == PREF_ROOMS) gHooks->WriteDefaultRooms(db);
  }
  SaveCleanupPrefs(kFactoryCleanup);

  // An empty user folder counts as none, so both cases take the same path below.
  const char* user = UserFolder && *UserFolder ? UserFolder : nullptr;
  for (int32_t k = 0; k < PREF_FOLDER_COUNT; ++k) {
    FolderPresetNames[k] = kFolders[k].name;
    FolderPresetDefaults[k] = kFolders[k].sub ? FolderFile(user, kFolders[k].sub) : std::string();
    // Folders are made only under a real user folder, never in the current one.
    if (kFolders[k].create && user) {
      // With an error code the call does not throw. A failure is ignored: the path is still
      // stored, and start-up goes on.
      std::error_code ec;
      std::filesystem::create_directories(FolderPresetDefaults[k], ec);
    }
    // Stored even when the path is empty, so that item k of the table stays folder k.
    db.SetString(FolderPresetDefaults[k].c_str(), PREF_FOLDER, k);
  }

  int32_t nc = 0;
  const PrefColorDef* colors = PrefColorDefs(nc);
  for (int32_t r = 0; r < nc; ++r) db.SetValue(DT_INT, &colors[r].color, 4, PREF_COLOR, colors[r].index);
  --db.suppress;
  // Runs after the store is complete, since it reads the preferences just written. It may also
  // replace the factory 0.0 of PREF_maxcache by a value worked out from the memory size.
  MemoryPrefDefaults();
}

// Does not patch the old store but builds a new one and copies into it what still fits. New slots,
// changed types and new list items thus get their factory values without a step for each. With no
// store at all it only makes the factory one. The result is 0 on both paths.
int32_t UpdatePrefs() {
  SceneDb* old = AppPrefs;
  // Detaches the old store so that InitPrefs, which deletes AppPrefs, leaves it alone. From here
  // on, old is owned by this function until the delete near the end.
  AppPrefs = nullptr;
  if (!old) {
    InitPrefs(1);
    return 0;
  }
  const NodeTab* oldRoot = old->Root();
  const int32_t oldCount = oldRoot ? oldRoot->Count() : 0;
  // Stores before this one kept their texts in the Western code page.
  const Datum* utf8 = DatumIn(old, PREF_UTF8, DT_INT, 4);
  // Stays 0 when the slot is missing or is not a 4-byte int, which is then handled like a stored
  // 0.
  int32_t utf8Flag = 0;
  if (utf8) std::memcpy(&utf8Flag, utf8->Bytes(), 4);
  if (oldCount <= PREF_UTF8 || utf8Flag == 0) {
    ++old->suppress;
    // Has to come before anything is copied: the texts are taken over byte by byte below, and old
    // rooms are compared with factory rooms that are not converted.
    old->ConvertStringsToUtf8(1252);
    --old->suppress;
  }

  InitPrefs(1);
  SceneDb& db = *AppPrefs;
  ++db.suppress;
  // A store without a valid level counts as level 0, which is below the factory level 2 and so
  // leads to the question about colours.
  const Datum* oldLevel = oldCount > PREF_COLOR_LEVEL ? DatumIn(old, PREF_COLOR_LEVEL, DT_INT, 4) : nullptr;
  int32_t a = 0;
  if (oldLevel) std::memcpy(&a, oldLevel->Bytes(), 4);
  // Must be read before the loop below, which copies the old level into this very slot. Read
  // later, b would equal a wherever the old store has a level, and the question would not be
  // asked.
  const int32_t b = PrefInt(PREF_COLOR_LEVEL, 2);

  // Scalars whose type still matches keep the user's value.
  const int32_t n = std::min(oldCount, db.Root()->Count());
  for (int32_t id = PREF_COLOR + 1; id < n; ++id) {
    const NodeHdr* on = oldRoot->Get(id);
    const NodeHdr* nn = db.Root()->Get(id);
    // A preference whose type has changed between the stores keeps its new factory value, since
    // the old bytes would mean something else.
    if (!on || !nn || on->Type() != nn->Type()) continue;
    const int32_t t = on->Type();
    // Tables and the colour list need merging item by item and are dealt with further down.
    if (t != DT_INT && t != DT_DBL && t != DT_STR) continue;
    const Datum* od = static_cast<const Datum*>(on);
    const int32_t len = od->Elem_Len();
    // Getters ask for exactly 4 or 8 bytes, so a scalar of another length would be unreadable in
    // the new store; the factory value is the better choice.
    if ((t == DT_INT && len != 4) || (t == DT_DBL && len != 8) || (t == DT_STR && len <= 0)) continue;
    // Puts in a whole new node and not a value, because an old text rarely has the length of the
    // factory text in that slot.
    db.PutNode(new Datum(t, od->Bytes(), len), id);
  }

  // With an old level equal to or above the factory level there is nothing to offer, and the
  // user's colours are kept without a question.
  bool keepOldColors = a >= b;
  if (a < b) {
    const int32_t answer = UiMessageBox(
        "Update Zentrovue User Interface Color Preferences?",
        "Update to better user-interface colors? To keep your old colors, click NO. (If no, run "
        "'File/Export/Plain Text/Preferences as Script' then open in a text editor to see your colors. "
        "Shift-right-click the preference panel's color swatch to use the new colors.)",
        UIB_YESNO | UII_QUESTION);
    // Only a clear yes gives up the old colours. Any other answer keeps them.
    keepOldColors = answer != UIA_YES;
    // Raised whatever the answer was. With old level 1 and factory level 2, the slot now holds 2,
    // so once the file is saved the question does not return at the next start.
    db.SetInt(b, PREF_COLOR_LEVEL);
  }
  const ListHdr* oldColors = ColorListIn(old);
  const ListHdr* newColors = ColorList();
  if (keepOldColors && oldColors && newColors) {
    // When the new table is longer, the colours past the old length keep their factory values;
    // when it is shorter, the surplus old ones are dropped.
    const int32_t m = std::min(oldColors->Count(), newColors->Count());
    for (int32_t i = 0; i < m; ++i) db.SetValue(DT_INT, oldColors->Elem(i), 4, PREF_COLOR, i);
  }

  // Recent lists and the other text lists: old item k becomes new item k
  // (only texts are taken; the lists that start empty stay without gaps).
  for (int32_t id : {PREF_MRU, PREF_MRUEXP, PREF_MRURUN, PREF_FOLDER, PREF_EXPORTLIST, PREF_VUCACHE}) {
    const NodeTab* t = TableIn(old, id);
    if (!t) continue;
    // Counts the texts taken so far, which makes it the next free position in a list that must
    // have no gaps.
    int32_t next = 0;
    std::string text;
    for (int32_t k = 0; k < t->Count(); ++k) {
      if (!TextItem(*t, k, text)) continue;
      // For folders the position says which folder it is, so it is kept; the other lists close up.
      // With a text at items 0 and 2 and something else at 1, a recent list gets items 0 and 1,
      // while the folder table gets 0 and 2 and keeps its factory item 1.
      db.SetString(text.c_str(), id, id == PREF_FOLDER ? k : next);
      ++next;
    }
  }

  // Rooms: an old room replaces the factory room of its number, else it is
  // appended. Each factory room is replaced at most once, so no old room is
  // lost; an unnumbered old room that is a factory room as it stands is not
  // appended again (the list would grow at every start).
  if (const NodeTab* oldRooms = TableIn(old, PREF_ROOMS)) {
    // Taken before the first room is appended. The matching below goes only up to this count, so a
    // room appended earlier in the loop cannot be overwritten by a later one.
    const int32_t factory = db.GetSafeCount(PREF_ROOMS);
    std::vector<bool> replaced(static_cast<size_t>(factory), false);
    // The factory texts are copied up front because the table itself is overwritten as rooms are
    // matched. Comparing with the table would compare old rooms with each other.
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
        // Takes the first factory room of that number not yet used. With factory rooms 1, 2, 3 and
        // two old rooms numbered 2, the first replaces the factory room and the second finds none
        // free, so it is appended.
        if (num >= 1 && at < 0 && !replaced[u] && RoomNumber(factoryText[u]) == num) at = j;
        // Looks only at rooms without a number; the whole text must be equal, so an unnumbered
        // room that the user has edited still counts as the user's own.
        known |= num < 1 && factoryText[u] == text;
      }
      if (at >= 0) {
        replaced[static_cast<size_t>(at)] = true;
        db.SetString(text.c_str(), PREF_ROOMS, at);
      } else if (!known) {
        // The current count is the index just past the last item, so this appends.
        db.SetString(text.c_str(), PREF_ROOMS, db.GetCount(PREF_ROOMS));
      }
    }
  }

  // The loop above has put the old value over the factory one, so a store with fewer than 219
  // slots needs this bit added. An old 10 becomes 10 + 4096 = 4106, which is the factory value;
  // the other bits stay as the user had them.
  if (oldCount < 219) db.SetInt(PrefInt(PREF_TAFFY, 0) | 0x1000, PREF_TAFFY);
  const int32_t exr = PrefInt(PREF_exrUVmap, 4);
  // Moves the values 0, 1 and 2 to 3, 4 and 5. The results are all 3 or more, so running this
  // again at the next start changes nothing.
  if (exr < 3) db.SetInt(exr + 3, PREF_exrUVmap);
  --db.suppress;
  // Only now, because oldRoot, the old colours and the old tables all point into this store.
  delete old;
  // InitPrefs has already run this with the factory values, so it must run again for the atomics
  // and the cache limit to follow the user's values. A copied PREF_maxcache of 0.0 is also worked
  // out anew here.
  MemoryPrefDefaults();
  return 0;
}

// Sixty per cent of the memory in GiB, rounded to steps of 0.05. For 7.7 GiB: 7.7 * 0.6 = 4.62,
// times 20 is 92.4, rounded 92, divided by 20 gives 4.6. A size of 0 or less is unknown and gives
// 0.0, which the caller leaves as unset.
double MaxCacheDefault(int64_t physicalBytes) {
  if (physicalBytes <= 0) return 0.0;
  const double gib = static_cast<double>(physicalBytes) / 1073741824.0;
  return std::rint(gib * 0.6 * 20.0) / 20.0;
}

int64_t ImageMemoryLimitFor(double maxcacheGiB) {
  // Whole MiB only: 9.6 GiB is 9830.4 MiB, cut to 9830, which the shift below turns into
  // 10307502080 bytes.
  const double mib = std::trunc(maxcacheGiB * 1024.0);
  // Written as a negated >= because a NaN fails that comparison and so lands here too, while a
  // plain < would let it pass. 0.1 GiB is 102 MiB and gets the minimum; 0.125 GiB is exactly 128
  // MiB and is used as it is.
  if (!(mib >= 128.0)) return kMinImageMemory;  // also NaN
  constexpr double kMaxMiB = 8.0 * 1024 * 1024 * 1024;  // 8 PiB: far beyond any machine
  // The cut to the maximum must come before the cast, as converting a double too large for int64_t
  // is undefined. The largest value is 2^33 MiB, and shifted by 20 it is 2^53 bytes, which fits.
  return static_cast<int64_t>(std::min(mib, kMaxMiB)) << 20;
}

// The one place where stored preferences take effect in the atomics, the default key types and the
// cache limit. Call it after changing a preference that is mirrored. It also works without a
// store: the getters then give factory values.
void MemoryPrefDefaults() {
  NoMiddleMode = PrefInt(PREF_nomiddle);
  ClickOnMode = PrefInt(PREF_clickon);
  ReadOneFrame = PrefInt(PREF_read1f);
  ReaderThreading = PrefInt(PREF_rdrthread);
  HighDpiMode = PrefInt(PREF_highdpi);
  // Called when the five values above are up to date but the rest below are not. A hook that needs
  // one of the later ones should read the preference and not the atomic.
  gHooks->PrefsApplied();

  // 0.0 stands for not chosen. The value worked out is stored as the preference, so it is saved
  // with the others and not worked out again on the next run. AppPrefs is tested because the
  // setter asserts that there is a store.
  if (AppPrefs && PrefDouble(PREF_maxcache, 0.0) == 0.0) {
    const double dflt = MaxCacheDefault(gHooks->PhysicalMemoryBytes());
    if (dflt > 0.0) SetPrefDouble(PREF_maxcache, dflt);
  }
  const int64_t limit = ImageMemoryLimitFor(PrefDouble(PREF_maxcache, 0.0));
  {
    // Held over the measuring, the purging and the setting of the new limit, so a thread that
    // takes the same lock sees the cache and the limit change in one step.
    std::lock_guard<std::recursive_mutex> lk(gHooks->ImageCacheLock());
    while (gHooks->ImageCacheBytes() > limit) {
      // Without this exit the loop would not end when the cache is above the limit but has nothing
      // it can give up. The limit is then set all the same.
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
  // Restores the preferences' choice, so a value given to SetDefaultPathKeyTypes directly lasts
  // only until the next run of this function.
  SetDefaultPathKeyTypes(PrefInt(PREF_defkeytypePos), PrefInt(PREF_defkeytypeRot));
}

// Relaxed order is enough, as the number stands alone and no other data is handed over with it.
int32_t DefaultPathKeyTypes() { return gDefKeyTypes.load(std::memory_order_relaxed); }

void SetDefaultPathKeyTypes(int32_t posLinear, int32_t rotLinear) {
  // Both choices go into one packed value and are stored together, so a reader cannot see the new
  // position type with the old rotation type. Any value other than 0 counts as set.
  gDefKeyTypes.store(PathKeyTypes(posLinear != 0, rotLinear != 0), std::memory_order_relaxed);
}

// Reads the store at each call and not the packed atomic, so it shows a changed preference at
// once, while DefaultPathKeyTypes follows only after MemoryPrefDefaults.
int32_t PrefPathKeyTypes() { return PathKeyTypes(PrefInt(PREF_defkeytypePos, 1) != 0, PrefInt(PREF_defkeytypeRot, 1) != 0); }

// ---------------------------------------------------------------- file

void SetPrefsFilePath() { PrefsFilePath = FolderFile(UserFolder, kPrefsFileName); }

namespace {

// A name beside path that does not exist yet: path.bad, path.bad2 ...
std::string AsideName(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (int i = 1; i < 1000; ++i) {
    // The first try has no number and the second has 2, so prefs files set aside earlier are not
    // overwritten by a later one. After .bad999 the search gives up.
    std::string name = path + ".bad";
    if (i > 1) name += std::to_string(i);
    // exists also returns false when it could not find out, so the error code is tested too; a
    // name that may be taken is passed over.
    if (!fs::exists(name, ec) && !ec) return name;
  }
  // Empty tells LoadPrefsFile that there is no name to move the file to.
  return std::string();
}

}  // namespace

// True only when the file was read. On false the factory preferences are in use, either because
// there was no file or because it could not be read; in both cases AppPrefs is valid afterwards.
// keptAs may be null, and it gets a name only when a damaged file was moved aside.
bool LoadPrefsFile(std::string* keptAs) {
  namespace fs = std::filesystem;
  if (keptAs) keptAs->clear();
  // Decided afresh by each load, so a later load that succeeds allows saving again.
  gKeepDamagedFile = false;
  if (PrefsFilePath.empty()) SetPrefsFilePath();
  const std::string path = PrefsFilePath;
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (exists) {
    // The file is read into a store of its own, which replaces AppPrefs only when the reading
    // succeeded; a half-read store is thrown away.
    SceneDb* db = new SceneDb;
    if (ReadScene(*db, path.c_str())) {
      delete AppPrefs;
      AppPrefs = db;
      // A file may come from a store with fewer slots or other types, so what was read is not used
      // as it stands. The result is not written back here.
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
      // A failed move is handled like having no name: the empty string leads to the flag below and
      // to the other message.
      if (ec) aside.clear();
    }
    // Must be set before the SavePrefsFile call below, which tests it and then leaves the file
    // untouched.
    gKeepDamagedFile = aside.empty();
  }
  InitPrefs(1);
  // Writes a first file when there was none, or a new one in place of the file moved aside. The
  // result is ignored, since the program can run without the file.
  SavePrefsFile();
  // No message on a first start, when the file was simply not there.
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

// False when there is no store, when a damaged file is being kept, or when the writing failed.
// Setters do not call this, so a change lasts beyond the run only if someone saves.
bool SavePrefsFile() {
  if (!AppPrefs) return false;
  if (PrefsFilePath.empty()) SetPrefsFilePath();
  if (gKeepDamagedFile) return false;
  return WriteScene(*AppPrefs, PrefsFilePath.c_str(), PrefInt(PREF_COMPRESS, 0) != 0) != 0;
}

// ---------------------------------------------------------------- access

int32_t PrefInt(int32_t id, int32_t dflt) { return DatumValueOr(PrefDatum(id, DT_INT, 4), DT_INT, dflt); }

// Gives an empty text when there is no store or when the item is missing or not a text, so a
// caller cannot tell these from a folder that was left empty.
std::string PrefFolderText(int32_t which) {
  if (!AppPrefs || AppPrefs->GetSafeType(PREF_FOLDER, which) != DT_STR) return "";
  Str s;
  AppPrefs->GetString(s, PREF_FOLDER, which);
  // Building a std::string from a null pointer is undefined, hence the test.
  return s.Text() ? s.Text() : "";
}

int32_t PrefInt(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  // The fallback is the row's plain number, not the wide-screen one, so a missing PREF_handleSize
  // reads as 2 on any screen. An id without a row, or with a row of another type, falls back to 0.
  return PrefInt(id, d && d->type == DT_INT ? static_cast<int32_t>(d->number) : 0);
}

double PrefDouble(int32_t id, double dflt) { return DatumValueOr(PrefDatum(id, DT_DBL, 8), DT_DBL, dflt); }

double PrefDouble(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  // An int preference asked for here gives 0.0: neither its slot nor its row has the right type,
  // and no conversion is made.
  return PrefDouble(id, d && d->type == DT_DBL ? d->number : 0.0);
}

// The default is used only when no text is stored. SetPrefString stores an empty text as one zero
// byte, so its length is 1 and it comes back as an empty text, not as the default.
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
  // A row of another type has no text to offer, so the result is then empty.
  PrefString(id, out, d && d->type == DT_STR ? d->text : "");
}

int32_t PrefColor(int32_t index, int32_t dflt) {
  const ListHdr* l = ColorList();
  // dflt is used only for a missing colour table or a negative index.
  if (!l || index < 0) return dflt;
  int32_t v;
  // An index past the end gives the list's own default element and not dflt. The bytes are copied
  // because the list hands out untyped element data.
  std::memcpy(&v, index < l->Count() ? l->Elem(index) : l->Default(), 4);
  return v;
}

int32_t PrefColor(int32_t index) {
  const PrefColorDef* c = FindPrefColorDef(index);
  // The factory colour matters only while the store has no colour table; 0 stands in for an index
  // that has no factory colour.
  return PrefColor(index, c ? c->color : 0);
}

int32_t PrefColorCount() {
  const ListHdr* l = ColorList();
  return l ? l->Count() : 0;
}

// Changes only the store: mirrored values need MemoryPrefDefaults, and the file needs
// SavePrefsFile. The same goes for the other setters.
void SetPrefInt(int32_t id, int32_t v) { PutPref(id, DT_INT, &v, 4); }

void SetPrefDouble(int32_t id, double v) { PutPref(id, DT_DBL, &v, 8); }

void SetPrefString(int32_t id, const char* text) {
  // Null is stored as an empty text, so the slot still exists and PrefString does not fall back to
  // its default.
  if (!text) text = "";
  const std::size_t n = std::strlen(text);
  ZV_ASSERT_TEXT(n < static_cast<std::size_t>(Str::kMaxLen), "len <= kMaxLen");
  // A text that is too long is dropped whole and the old value stays; it is not cut short. The
  // longest text accepted has kMaxLen - 1 characters, which leaves room for the zero byte.
  if (n >= static_cast<std::size_t>(Str::kMaxLen)) return;
  // The zero byte is stored as part of the text, so "abc" takes 4 bytes.
  PutPref(id, DT_STR, text, static_cast<int32_t>(n + 1));
}

void SetPrefColor(int32_t index, int32_t color) {
  ZV_ASSERT_TEXT(index >= 0, "index >= 0");
  if (index < 0 || !StoreReady()) return;
  ++AppPrefs->suppress;
  // Covers a store whose slot holds no list of int32, so that the write below has a list to go to.
  if (!ColorList()) AppPrefs->MakeList(DT_INT, nullptr, 4, PREF_COLOR);
  AppPrefs->SetValue(DT_INT, &color, 4, PREF_COLOR, index);
  --AppPrefs->suppress;
}

// ---------------------------------------------------------------- dump

void DumpPrefs(std::string& out) {
  // Cleared first, so a call without a store leaves an empty text and not the previous dump.
  out.clear();
  if (!AppPrefs || !AppPrefs->Root()) return;
  const NodeTab& root = *AppPrefs->Root();
  for (int32_t id = 0; id < root.Count(); ++id) {
    const NodeHdr* n = root.Get(id);
    // Empty slots get no line, so gaps in the ids are to be expected in the output.
    if (!n) continue;
    const PrefDef* d = FindPrefDef(id);
    // A dash keeps the number of columns the same for slots without a row or without a key.
    const char* key = d && d->key ? d->key : "-";
    switch (n->Type()) {
      case DT_INT: {
        const Datum& v = *static_cast<const Datum*>(n);
        int32_t x = 0;
        // A value of the wrong length is shown as 0, since copying 4 bytes from a shorter one
        // would read past its end.
        if (v.Elem_Len() == 4) std::memcpy(&x, v.Bytes(), 4);
        AppendF(out, "%d %s int %d\n", id, key, x);
        break;
      }
      case DT_DBL: {
        const Datum& v = *static_cast<const Datum*>(n);
        double x = 0;
        if (v.Elem_Len() == 8) std::memcpy(&x, v.Bytes(), 8);
        // Seventeen digits are enough to give back the same double, so two dumps differ whenever
        // the values do. The price is that 0.2 shows as 0.20000000000000001.
        AppendF(out, "%d %s dbl %.17g\n", id, key, x);
        break;
      }
      case DT_STR:
        AppendF(out, "%d %s str ", id, key);
        // Appended apart from the format call, which would cut a long text at 255 characters.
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
            // A bare underscore marks an item that is not a text. It cannot be mistaken for the
            // text "_", which is printed in quotes.
            out += '_';
          }
          out += '\n';
        }
        break;
      }
      case DT_LIS: {
        const ListHdr& l = *static_cast<const ListHdr*>(n);
        AppendF(out, "%d colors %d\n", id, l.Count());
        // With another element type or size only the count is printed, as the 4-byte copy below
        // would not fit the elements.
        if (l.Elem_Type() == DT_INT && l.Elem_Len() == 4) {
          for (int32_t i = 0; i < l.Count(); ++i) {
            int32_t c;
            std::memcpy(&c, l.Elem(i), 4);
            // Six digits are the minimum, not the limit: 255 shows as 0x0000FF, and a value with
            // bits above the lowest 24 shows more digits. The cast gives %X the unsigned type it
            // expects.
            AppendF(out, "0.%d 0x%06X\n", i, static_cast<unsigned>(c));
          }
        }
        break;
      }
      // Prints the bare type number, so that an unexpected node still shows up in the dump.
      default:
        AppendF(out, "%d %s type %d\n", id, key, n->Type());
        break;
    }
  }
}
