#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace speech_tables {

using Row = std::vector<int>;
using Rows = std::vector<Row>;

/// A C++ initialiser list.
std::string Braces(const Row& row);
std::string Braces(const Rows& rows);
std::string Braces(const std::vector<std::string>& items);  ///< One item a line.

/// A definition, followed by an empty line.
std::string Define(std::string_view declaration, std::string_view initializer);

/// Writes a source file of the codec with the definitions that `header` declares.
void WriteSource(const std::filesystem::path& path, std::string_view header, std::string_view definitions);

}  // namespace speech_tables
