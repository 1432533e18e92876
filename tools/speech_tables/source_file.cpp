#include "source_file.h"

#include <fstream>

namespace speech_tables {

std::string Braces(const Row& row) {
  std::string text;
  for (const int value : row) text += (text.empty() ? "" : ", ") + std::to_string(value);
  return '{' + text + '}';
}

std::string Braces(const Rows& rows) {
  std::vector<std::string> items;
  for (const Row& row : rows) items.push_back(Braces(row));
  return Braces(items);
}

std::string Braces(const std::vector<std::string>& items) {
  std::string text = "{\n";
  for (const std::string& item : items) text += item + ",\n";
  return text + '}';
}

std::string Define(std::string_view declaration, std::string_view initializer) {
  return std::string(declaration) + " = " + std::string(initializer) + ";\n\n";
}

void WriteSource(const std::filesystem::path& path, std::string_view header, std::string_view definitions) {
  std::ofstream file(path);
  file.exceptions(std::ios::failbit | std::ios::badbit);
  file << "// Written by tools/speech_tables; see docs/speech-codec.md. Do not edit.\n\n"
       << "#include \"codec/speech/tables/" << header << "\"\n\n"
       << "namespace varadid::speech {\n\n"
       << definitions << "}  // namespace varadid::speech\n";
}

}  // namespace speech_tables
