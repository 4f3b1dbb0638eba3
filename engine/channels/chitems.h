// The mesh and light rows of the channel tree. A mesh shows its texture-frame
// enables as an on/off track and, once lit, its illumination colour; a light
// its animated colour and, when solved frame by frame from its rays, its
// position. Both carry the item operations of the hierarchy (name, colour,
// selection, visibility, deletion).
#pragma once

#include <cstdint>

#include "channels/chnode.h"

namespace zv {

enum MeshChannel : int32_t { MSCH_TXTRENA = 0, MSCH_RED = 1, MSCH_GREEN = 2, MSCH_BLUE = 3, MSCH_COUNT = 4 };
enum LightChannel : int32_t {
  LTCH_RED = 0,
  LTCH_GREEN = 1,
  LTCH_BLUE = 2,
  LTCH_X = 3,
  LTCH_Y = 4,
  LTCH_Z = 5,
  LTCH_COUNT = 6
};

class ChannelMesh : public ChannelNode {
 public:
  ChannelMesh(ChannelContext* ctx, int32_t mesh) : ChannelNode(ctx), mesh(mesh) {}

  void GetName(Str& out) override;
  int32_t SetName(const char* text) override;
  void GetFullName(Str& out) override;
  int32_t Delete() override;
  int32_t Flags() override;
  int32_t GetColor() override;
  void SetColor(int32_t color) override;
  bool IsSelected() override;
  void Select(bool on, bool add) override;
  bool IsEnabledAt(int32_t frame) override;
  void SetEnabledAt(int32_t frame, bool on) override;
  bool IsShown() override;
  void SetShown(bool on) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t GetMesh() override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void GetFrameRange(int32_t& first, int32_t& last) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  int32_t SummaryChannel() override;
  bool IsOnOffChannel(int32_t channel) override;
  bool IsOnAt(int32_t channel, int32_t frame) override;

  int32_t mesh;

 private:
  // Writes one attribute of every selected mesh when this one is selected,
  // else makes this mesh the only selection and writes its own.
  void SetOnSelection(int32_t attribute, int32_t value);
};

class ChannelLight : public ChannelNode {
 public:
  ChannelLight(ChannelContext* ctx, int32_t light) : ChannelNode(ctx), light(light) {}

  void GetName(Str& out) override;
  int32_t SetName(const char* text) override;
  void GetFullName(Str& out) override;
  int32_t Delete() override;
  int32_t Flags() override;
  int32_t GetColor() override;
  void SetColor(int32_t color) override;
  bool IsSelected() override;
  void Select(bool on, bool add) override;
  bool IsShown() override;
  void SetShown(bool on) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t light;

 private:
  bool HasPosition();
};

// The makers of the "Meshes" and "Lights" groups.
ChannelNode* MakeChannelMesh(ChannelContext* ctx, int32_t mesh);
ChannelNode* MakeChannelLight(ChannelContext* ctx, int32_t light);

}  // namespace zv
