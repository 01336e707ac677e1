// The embedded files are linked through this library; it has no code of its own.
namespace velmora_resources { int anchor = 0; }
