// The slot families of a geometric-hierarchy object (table A_OBJECT): the
// slots code picks by a member of a family (a pose channel's limit, key
// list or lock list; one of the hierarchy's lists or settings), each
// member's slot and what the slot holds. The readers (ObjectRow) and the
// checked writers (ObjectEdit) take the member.
#pragma once

#include <cstdint>

#include "scenedb/node.h"
#include "scenedb/objattr.h"

// The pose channels with a key list and a lock list: 0-2 x, y, z; 3 tilt,
// 4 roll, 5 pan (radians); 6 distance. Channels 0-5 have limits.
constexpr int32_t kGeoHKeyedChannels = 7;
constexpr int32_t kGeoHBoundedChannels = 6;

// A channel's least and largest value: OBJ_GEOHMIN + c and OBJ_GEOHMAX + c
// (c 0-5), doubles. -1 where c is no bounded channel.
enum class GeoHBound : int32_t { Min, Max };
constexpr int32_t GeoHBoundSlot(GeoHBound b, int32_t c) {
  return c < 0 || c >= kGeoHBoundedChannels ? -1 : (b == GeoHBound::Min ? OBJ_GEOHMIN : OBJ_GEOHMAX) + c;
}

// The whole-number settings of a hierarchy object, each 0 or more: fine
// tracking, the key interval in frames (0 none), unbounded search, careful
// tracking, spinny joints.
enum class GeoHSetting : int32_t { Fine, KeyEvery, Unbound, Careful, Spinny };
constexpr int32_t GeoHSettingSlot(GeoHSetting s) {
  switch (s) {
    case GeoHSetting::Fine: return OBJ_GEOHFINE;
    case GeoHSetting::KeyEvery: return OBJ_GEOHKEYEVERY;
    case GeoHSetting::Unbound: return OBJ_GEOHUNBOUND;
    case GeoHSetting::Careful: return OBJ_GEOHCAREFUL;
    case GeoHSetting::Spinny: return OBJ_GEOHSPINNY;
  }
  return -1;
}

// The hierarchy's lists: member c of a channel's family (0-6), the only
// member 0 of the others. Each holds elements of one type; its default
// element, read past its end, is the one it is made with.
enum class GeoHList : int32_t {
  ChannelKeys,   // OBJ_GEOHCHAN + c: the channel's keys in frame order (DT_GENKEY; made with the
                 // channel's rest value, 0 or for the distance 100, frame -1, a break key)
  ChannelLocks,  // OBJ_GEOHLOCKS + c: the channel lock's transitions (DT_ENAKEY, -1)
  Affects,       // OBJ_GEOHENA: the affects-parent transitions (DT_ENAKEY, -1)
  KeyFrames,     // OBJ_GEOHKEYS: the key frames, ascending (DT_INT, -1)
  Vertices,      // OBJ_GEOHVERTS: the mesh vertices the joint moves, ascending (DT_INT, -1)
  Weights,       // OBJ_GEOHWEIGHTS: their weights, 0 to 1 (DT_FLOAT, 1)
  Faces,         // OBJ_GEOHFACES: the mesh faces of those vertices (DT_INT, -1)
  DontTrack,     // OBJ_GEOH_EXTRA: the vertices left out of tracking (DT_INT, -1)
  Errors,        // OBJ_GEOHERR: each frame's error, below 0 not tracked (DT_FLOAT, -1)
  Children,      // OBJ_CHILDREN: the child objects' identities, ascending (DT_LONGID, 0)
  Meshes,        // OBJ_MESHES: the meshes' identities, ascending (DT_LONGID, 0)
};

// A list member's slot and element type and size; slot -1 where the family
// has no member c.
struct GeoHListSlot {
  int32_t attr;
  int32_t elemType;
  int32_t elemLen;
};
constexpr GeoHListSlot GeoHListOf(GeoHList l, int32_t c = 0) {
  const bool channel = l == GeoHList::ChannelKeys || l == GeoHList::ChannelLocks;
  if (channel ? c < 0 || c >= kGeoHKeyedChannels : c != 0) return {-1, DT_NUL, 0};
  switch (l) {
    case GeoHList::ChannelKeys: return {OBJ_GEOHCHAN + c, DT_GENKEY, 32};
    case GeoHList::ChannelLocks: return {OBJ_GEOHLOCKS + c, DT_ENAKEY, 4};
    case GeoHList::Affects: return {OBJ_GEOHENA, DT_ENAKEY, 4};
    case GeoHList::KeyFrames: return {OBJ_GEOHKEYS, DT_INT, 4};
    case GeoHList::Vertices: return {OBJ_GEOHVERTS, DT_INT, 4};
    case GeoHList::Weights: return {OBJ_GEOHWEIGHTS, DT_FLOAT, 4};
    case GeoHList::Faces: return {OBJ_GEOHFACES, DT_INT, 4};
    case GeoHList::DontTrack: return {OBJ_GEOH_EXTRA, DT_INT, 4};
    case GeoHList::Errors: return {OBJ_GEOHERR, DT_FLOAT, 4};
    case GeoHList::Children: return {OBJ_CHILDREN, DT_LONGID, 8};
    case GeoHList::Meshes: return {OBJ_MESHES, DT_LONGID, 8};
  }
  return {-1, DT_NUL, 0};
}
