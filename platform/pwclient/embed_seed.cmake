# Writes the demo seed as a C++ byte array (no escaping issues with quotes or backslashes).
file(READ ${IN} SEED_HEX HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," SEED_BYTES "${SEED_HEX}")
file(WRITE ${OUT} "#include <string>\nnamespace pwc {\nstatic const unsigned char kDemoSeedBytes[] = {${SEED_BYTES} 0};\nconst std::string& DemoSeed() {\n  static const std::string seed(reinterpret_cast<const char*>(kDemoSeedBytes), sizeof kDemoSeedBytes - 1);\n  return seed;\n}\n}  // namespace pwc\n")
