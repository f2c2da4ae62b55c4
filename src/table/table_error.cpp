#include "table/table_error.h"

namespace strbank {

TableError::TableError(std::error_code code, const std::filesystem::path& path,
                       const std::string& what)
    : std::system_error(code, seam_name(path) + ": " + what), path_(path) {}

}  // namespace strbank
