#include "formats/mat_file.h"

#include <matio.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ica {

namespace {

// What libmatio last logged. Its default logger prints to standard error, and aborts the process
// on an error; this one only keeps the message for the fault.
std::string last_library_message;

void keep_library_message(int /*log_level*/, char* message) {
  last_library_message = message ? message : "";
}

void route_library_messages() {
  static const bool routed = (Mat_LogInitFunc("ica_convert", keep_library_message), true);
  (void)routed;
  last_library_message.clear();
}

std::string library_detail() {
  return last_library_message.empty() ? "" : " (" + last_library_message + ")";
}

// Owning handles, closed or freed on every path.
struct MatFile {
  mat_t* handle = nullptr;
  MatFile() = default;
  MatFile(const MatFile&) = delete;
  MatFile& operator=(const MatFile&) = delete;
  ~MatFile() {
    if (handle) Mat_Close(handle);
  }
};

struct MatVariable {
  matvar_t* handle = nullptr;
  explicit MatVariable(matvar_t* variable) : handle(variable) {}
  MatVariable(const MatVariable&) = delete;
  MatVariable& operator=(const MatVariable&) = delete;
  ~MatVariable() {
    if (handle) Mat_VarFree(handle);
  }
};

const char* class_name(const matvar_t& variable) {
  if (variable.isLogical) return "logical";
  switch (variable.class_type) {
    case MAT_C_DOUBLE:
      return "double";
    case MAT_C_SINGLE:
      return "single";
    case MAT_C_INT8:
      return "int8";
    case MAT_C_UINT8:
      return "uint8";
    case MAT_C_INT16:
      return "int16";
    case MAT_C_UINT16:
      return "uint16";
    case MAT_C_INT32:
      return "int32";
    case MAT_C_UINT32:
      return "uint32";
    case MAT_C_INT64:
      return "int64";
    case MAT_C_UINT64:
      return "uint64";
    case MAT_C_CHAR:
      return "char";
    case MAT_C_CELL:
      return "cell";
    case MAT_C_STRUCT:
      return "struct";
    case MAT_C_SPARSE:
      return "sparse";
    case MAT_C_OBJECT:
      return "object";
    case MAT_C_FUNCTION:
      return "function";
    case MAT_C_OPAQUE:
      return "opaque";
    case MAT_C_EMPTY:
      return "empty";
  }
  return "unknown";
}

bool numeric_class(matio_classes class_type) {
  return class_type >= MAT_C_DOUBLE && class_type <= MAT_C_UINT64;
}

// Why a variable is no matrix for the converter, or empty when it is one.
std::string unusable_because(const matvar_t& variable) {
  if (!numeric_class(variable.class_type) || variable.isLogical) {
    return std::string("is ") + class_name(variable) + ", not numeric";
  }
  if (variable.isComplex) return "is complex";
  if (variable.rank != 2) return "has " + std::to_string(variable.rank) + " dimensions, not 2";
  return "";
}

// "X (3x400 double)", "s (1x1 struct)", "z (2x2 complex double)".
std::string description(const matvar_t& variable) {
  std::string dims;
  for (int i = 0; i < variable.rank; ++i) {
    dims += (i ? "x" : "") + std::to_string(variable.dims[i]);
  }
  return std::string(variable.name ? variable.name : "?") + " (" + dims + " " +
         (variable.isComplex ? "complex " : "") + class_name(variable) + ")";
}

// The variables of a file, in its order: how each is described in faults, its name, and the names
// of those a matrix can be read from.
struct VariableList {
  std::vector<std::string> descriptions;
  std::vector<std::string> names;
  std::vector<std::string> usable;
};

VariableList list_variables(mat_t* file) {
  VariableList list;
  Mat_Rewind(file);
  for (;;) {
    MatVariable info(Mat_VarReadNextInfo(file));
    if (!info.handle) break;
    const std::string name = info.handle->name ? info.handle->name : "?";
    list.descriptions.push_back(description(*info.handle));
    list.names.push_back(name);
    if (unusable_because(*info.handle).empty()) list.usable.push_back(name);
  }
  return list;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

template <typename Stored>
bool copy_values(const matvar_t& variable, itpp::mat& matrix, std::string& why, std::size_t& at) {
  const auto* stored = static_cast<const Stored*>(variable.data);
  double* const data = matrix._data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(matrix.size()); ++i) {
    const Stored value = stored[i];
    data[i] = static_cast<double>(value);
    if constexpr (std::is_floating_point_v<Stored>) {
      if (!std::isfinite(data[i])) {
        why = std::isnan(data[i]) ? "is NaN" : "is infinite";
        at = i;
        return false;
      }
    } else if constexpr (sizeof(Stored) == 8) {
      // Narrower integers all have exact doubles.
      if (!exact_double(value, data[i], why)) {
        at = i;
        return false;
      }
    }
  }
  return true;
}

}  // namespace

MatrixRead read_mat(const std::string& file_name, const std::string& variable) {
  MatrixRead result;
  route_library_messages();
  MatFile file;
  file.handle = Mat_Open(file_name.c_str(), MAT_ACC_RDONLY);
  if (!file.handle) {
    result.fault = "header: not a MATLAB .mat file libmatio can read" + library_detail();
    return result;
  }

  std::string name = variable;
  if (name.empty()) {
    const VariableList list = list_variables(file.handle);
    if (list.usable.empty()) {
      result.fault = "no 2-D real numeric variable" +
                     (list.names.empty() ? std::string(": the file holds no variable")
                                         : " among " + joined(list.descriptions));
      return result;
    }
    if (list.usable.size() > 1) {
      result.fault = "several 2-D real numeric variables (" + joined(list.usable) +
                     "): name one with --variable; the file holds " + joined(list.descriptions);
      return result;
    }
    name = list.usable.front();
  }

  const std::string place = "variable '" + name + "': ";
  MatVariable read(Mat_VarRead(file.handle, name.c_str()));
  if (!read.handle) {
    const VariableList list = list_variables(file.handle);
    result.fault = place + "not in the file" +
                   (list.names.empty() ? std::string(", which holds no variable")
                                       : " (it holds " + joined(list.names) + ")");
    return result;
  }
  const matvar_t& matrix_variable = *read.handle;
  const std::string unusable = unusable_because(matrix_variable);
  if (!unusable.empty()) {
    result.fault = place + unusable + "; a matrix is a 2-D real numeric variable";
    return result;
  }
  const std::size_t rows = matrix_variable.dims[0];
  const std::size_t cols = matrix_variable.dims[1];
  if (rows > INT32_MAX || cols > INT32_MAX || rows * cols > INT32_MAX) {
    result.fault = place + "holds more values than a matrix can";
    return result;
  }
  result.matrix.set_size(static_cast<int>(rows), static_cast<int>(cols));
  if (rows * cols == 0) return result;
  if (!matrix_variable.data) {
    result.fault = place + "libmatio read no data" + library_detail();
    result.matrix.set_size(0, 0);
    return result;
  }
  // MATLAB keeps matrices column by column, as the matrix type does.
  std::string why;
  std::size_t at = 0;
  bool copied = false;
  switch (matrix_variable.data_type) {
    case MAT_T_DOUBLE:
      copied = copy_values<double>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_SINGLE:
      copied = copy_values<float>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_INT8:
      copied = copy_values<std::int8_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_UINT8:
      copied = copy_values<std::uint8_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_INT16:
      copied = copy_values<std::int16_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_UINT16:
      copied = copy_values<std::uint16_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_INT32:
      copied = copy_values<std::int32_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_UINT32:
      copied = copy_values<std::uint32_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_INT64:
      copied = copy_values<std::int64_t>(matrix_variable, result.matrix, why, at);
      break;
    case MAT_T_UINT64:
      copied = copy_values<std::uint64_t>(matrix_variable, result.matrix, why, at);
      break;
    default:
      result.fault = place + "stored in a type libmatio does not convert (" +
                     std::to_string(matrix_variable.data_type) + ")";
      result.matrix.set_size(0, 0);
      return result;
  }
  if (!copied) {
    result.fault = place + element_place(at % rows, at / rows) + " " + why;
    result.matrix.set_size(0, 0);
  }
  return result;
}

bool is_mat_variable_name(const std::string& name) {
  if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (const char ch : name) {
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  }
  return true;
}

std::string write_mat(const std::string& file_name, const itpp::mat& matrix,
                      const std::string& variable) {
  route_library_messages();
  // A fixed header text keeps the file the same for the same matrix; libmatio's default names the
  // platform and the time.
  MatFile file;
  file.handle =
      Mat_CreateVer(file_name.c_str(), "MATLAB 5.0 MAT-file, written by ica_convert", MAT_FT_MAT5);
  if (!file.handle) return "libmatio cannot create the file" + library_detail();
  std::size_t dims[2] = {static_cast<std::size_t>(matrix.rows()),
                         static_cast<std::size_t>(matrix.cols())};
  // libmatio only reads the data it is lent with MAT_F_DONT_COPY_DATA, and does not free it.
  MatVariable written(Mat_VarCreate(variable.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                                    const_cast<double*>(matrix._data()), MAT_F_DONT_COPY_DATA));
  if (!written.handle)
    return "libmatio cannot make the variable '" + variable + "'" + library_detail();
  if (Mat_VarWrite(file.handle, written.handle, MAT_COMPRESSION_NONE) != 0) {
    return "libmatio cannot write the variable '" + variable + "'" + library_detail();
  }
  const int closed = Mat_Close(file.handle);
  file.handle = nullptr;
  if (closed != 0) return "libmatio cannot finish the file" + library_detail();
  return "";
}

}  // namespace ica
