// Anchor for the engine shared library; its contents are the folder libraries.
namespace zv { int EngineAbiVersion() { return 1; } }
