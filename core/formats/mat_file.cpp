/*
 * Reads one real 2-D numeric variable of a MATLAB file into a matrix of doubles, and writes a
 * matrix as a version 5 file, both through libmatio. A read first walks the sizes stated in the
 * file to find an element that runs past its end, then picks the variable, checks its class and
 * shape, and converts its values; the first problem ends it with a fault text. The last libmatio
 * message is state shared by the whole process, so reading and writing both clear it before they
 * open a file, and add it to faults that come from the library.
 */
#include "formats/mat_file.h"

#include <fcntl.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ica {

namespace {

// What libmatio last logged. Its default logger prints to standard error, and aborts the process
// on an error; this one only keeps the message for the fault.
std::string last_library_message;

// A null message is kept as empty text, since a std::string cannot be assigned from a null
// pointer.
void keep_library_message(int /*log_level*/, char* message) {
  last_library_message = message ? message : "";
}

}  // namespace

void keep_matio_messages() {
  // The static's initializer routes the log once, on the first call. The clearing below happens on
  // every call, so that a fault never quotes a message left by an earlier file.
  static const bool routed = (Mat_LogInitFunc("ica_convert", keep_library_message), true);
  (void)routed;
  last_library_message.clear();
}

// The leading space lets callers append the result directly to a fault; with nothing logged it
// adds nothing.
std::string matio_message_detail() {
  return last_library_message.empty() ? "" : " (" + last_library_message + ")";
}

const char* mat_class_name(const matvar_t& variable) {
  // A logical array has a numeric class with this flag set, so the flag is looked at first; by
  // class alone it would be called uint8.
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

namespace {

// Relies on the order of libmatio's enumeration, where double, single and the eight integer
// classes stand in a row; char, cell, struct and sparse come before them, function and opaque
// after.
bool numeric_class(matio_classes class_type) {
  return class_type >= MAT_C_DOUBLE && class_type <= MAT_C_UINT64;
}

// Whether a variable is a matrix for the converter; the fault says why not.
Status check_usable(const matvar_t& variable) {
  // The flag needs its own test because a logical array passes the class range.
  if (!numeric_class(variable.class_type) || variable.isLogical) {
    return failure(std::string("is ") + mat_class_name(variable) + ", not numeric");
  }
  if (variable.isComplex) return failure("is complex");
  // MATLAB gives scalars and vectors two dimensions as well (1x1, 1x400), so they pass here.
  if (variable.rank != 2) {
    return failure("has " + std::to_string(variable.rank) + " dimensions, not 2");
  }
  return {};
}

// "X (3x400 double)", "s (1x1 struct)", "z (2x2 complex double)".
std::string description(const matvar_t& variable) {
  std::string dims;
  for (int i = 0; i < variable.rank; ++i) {
    dims += (i ? "x" : "") + std::to_string(variable.dims[i]);
  }
  return std::string(variable.name ? variable.name : "?") + " (" + dims + " " +
         (variable.isComplex ? "complex " : "") + mat_class_name(variable) + ")";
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
  // Listing starts from the first variable wherever earlier reads left the file, as when read_mat
  // lists again after a name was not found.
  Mat_Rewind(file);
  for (;;) {
    // Reads the variable's name, class and dimensions without its values, so listing a large file
    // stays cheap.
    MatVariable info(Mat_VarReadNextInfo(file));
    if (!info.handle) break;
    const std::string name = info.handle->name ? info.handle->name : "?";
    list.descriptions.push_back(description(*info.handle));
    list.names.push_back(name);
    if (check_usable(*info.handle).ok()) list.usable.push_back(name);
  }
  return list;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// Needs a matrix already sized to the variable and non-null data held as `Stored`. Stops at the
// first value it cannot take, with `at` its index in storage order and `why` the words that follow
// its place in the fault; the matrix is then partly filled, and the caller empties it.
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

// The bytes of a file at an offset, read without reading the whole file.
struct FileBytes {
  int descriptor = -1;
  // Stays 0 for anything but a regular file, and both walks then end at once without finding a
  // cut.
  std::uint64_t size = 0;
  // O_NONBLOCK keeps the open from waiting when the name is that of a FIFO with no writer.
  explicit FileBytes(const std::string& name)
      : descriptor(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat status;
    if (descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
      size = static_cast<std::uint64_t>(status.st_size);
    }
  }
  // A copy would close the same descriptor a second time.
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() {
    if (descriptor >= 0) ::close(descriptor);
  }
  // True only when all `count` bytes were read. pread takes its own offset, so reads do not depend
  // on one another's order.
  bool read(std::uint64_t offset, unsigned char* into, std::size_t count) const {
    return ::pread(descriptor, into, count, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(count);
  }
};

// Takes the most significant byte first, so the result does not depend on the machine's byte
// order: the bytes 14, 0, 0, 0 give 14 as little-endian and 234881024 as big-endian.
std::uint32_t number32(const unsigned char* bytes, bool little_endian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = (value << 8) | bytes[little_endian ? 3 - i : i];
  }
  return value;
}

std::string cut_at(std::uint64_t size, std::uint64_t element, std::uint64_t stated) {
  return "byte " + std::to_string(size) + ": the file ends inside the element at byte " +
         std::to_string(element) + ", which states " + std::to_string(stated) +
         " bytes: it is cut short";
}

// Version 5: a 128-byte header, then elements of an 8-byte tag (type, byte count) and their
// bytes; a small element holds its data in its tag.
std::string version5_cut(const FileBytes& file) {
  unsigned char header[128];
  if (file.size < sizeof header || !file.read(0, header, sizeof header)) return "";
  // The writer stores the letters "MI" as one 16-bit number, so a little-endian file shows them
  // swapped.
  const bool little_endian = header[126] == 'I' && header[127] == 'M';
  constexpr std::uint32_t kCompressed = 15;
  std::uint64_t offset = sizeof header;
  while (offset < file.size) {
    unsigned char tag[8];
    if (file.size - offset < sizeof tag || !file.read(offset, tag, sizeof tag)) {
      return cut_at(file.size, offset, sizeof tag);
    }
    const std::uint32_t type = number32(tag, little_endian);
    // A small element keeps its byte count in the upper half of the type word, where an ordinary
    // tag has zero. Its data is inside the 8 bytes, so the next tag follows directly.
    if ((type >> 16) != 0) {
      offset += sizeof tag;
      continue;
    }
    const std::uint64_t stated = number32(tag + 4, little_endian);
    // The tag check above ensures that the subtraction cannot go below zero. In a 200-byte file, a
    // tag at byte 128 leaves 64 bytes, so one that states 100 is cut short.
    if (stated > file.size - offset - sizeof tag) return cut_at(file.size, offset, stated);
    // An uncompressed element at byte 128 that states 13 bytes ends at 149, and the next tag is at
    // 152; after a compressed one it would be at 149. Padding missing at the end of the file only
    // ends the loop and is not reported.
    offset += sizeof tag + stated;
    // Uncompressed elements are padded to 8 bytes.
    if (type != kCompressed) offset = (offset + 7) / 8 * 8;
  }
  return "";
}

// Version 4: matrices one after the other, each a 20-byte header (type, rows, columns, whether
// complex, name length), its name and its values.
std::string version4_cut(const FileBytes& file) {
  std::uint64_t offset = 0;
  while (offset < file.size) {
    unsigned char header[20];
    if (file.size - offset < sizeof header || !file.read(offset, header, sizeof header)) {
      return cut_at(file.size, offset, sizeof header);
    }
    // The thousands of the type say the byte order: 0 little-endian, 1 big-endian.
    bool little_endian = number32(header, true) < 1000;
    // A big-endian 1000 read as little-endian is 0xE8030000, far above 1000, so the other order is
    // tried. A type of 2000 or more in that order too fits neither, and the walk ends without a
    // verdict.
    if (!little_endian && number32(header, false) >= 2000) return "";
    const std::uint32_t type = number32(header, little_endian);
    // Bytes per value, indexed by the tens digit of the type: 1010 has the digit 1, so its values
    // take 4 bytes. A digit past the table ends the walk without a verdict.
    constexpr std::uint64_t kValueSizes[] = {8, 4, 4, 2, 2, 1};
    const std::uint32_t precision = type / 10 % 10;
    if (precision >= std::size(kValueSizes)) return "";
    const std::uint64_t rows = number32(header + 4, little_endian);
    const std::uint64_t columns = number32(header + 8, little_endian);
    // A complex matrix has its imaginary values as a second block of the same size.
    const std::uint64_t parts = number32(header + 12, little_endian) != 0 ? 2 : 1;
    const std::uint64_t name_length = number32(header + 16, little_endian);
    // A real 3x400 matrix of 8-byte values with a name length of 2 states 20 + 2 + 9600 = 9622
    // bytes, header included.
    const std::uint64_t stated =
        sizeof header + name_length + rows * columns * parts * kValueSizes[precision];
    if (stated > file.size - offset) return cut_at(file.size, offset, stated);
    offset += stated;
  }
  return "";
}

}  // namespace

// Empty means that no cut was found, which covers a file that cannot be opened here and versions
// other than 4 and 5, whose structure the walks do not know.
std::string mat_file_cut_short(const std::string& file_name, int version) {
  const FileBytes file(file_name);
  if (file.descriptor < 0) return "";
  if (version == MAT_FT_MAT5) return version5_cut(file);
  if (version == MAT_FT_MAT4) return version4_cut(file);
  return "";
}

// Success shows as an empty `fault`. Every fault found after the matrix has been sized sets it
// back to 0x0, so no half-converted values are returned.
MatrixText read_mat(const std::string& file_name, const std::string& variable) {
  MatrixText result;
  keep_matio_messages();
  MatFile file;
  file.handle = Mat_Open(file_name.c_str(), MAT_ACC_RDONLY);
  if (!file.handle) {
    result.fault = "header: not a MATLAB .mat file libmatio can read" + matio_message_detail();
    return result;
  }
  // Comes before any variable is looked up, so that a truncated file is refused with the place of
  // the cut and not as one that lacks a variable.
  const std::string cut = mat_file_cut_short(file_name, Mat_GetVersion(file.handle));
  if (!cut.empty()) {
    result.fault = cut;
    return result;
  }

  std::string name = variable;
  // Without a name the choice must be unambiguous: exactly one usable variable is taken, while
  // none or several end in a fault that lists what the file holds.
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
  // A name given by the caller has not been through the filter of list_variables, so the check is
  // made here for both ways of choosing.
  const Status usable = check_usable(matrix_variable);
  if (!usable.ok()) {
    result.fault = place + usable.fault + "; a matrix is a 2-D real numeric variable";
    return result;
  }
  const std::size_t rows = matrix_variable.dims[0];
  const std::size_t cols = matrix_variable.dims[1];
  // Each side is bounded before the product is formed, so the product fits in a 64-bit size. A
  // 50000x50000 variable passes the first two tests and fails the third, with 2500000000 values
  // against 2147483647.
  if (rows > INT32_MAX || cols > INT32_MAX || rows * cols > INT32_MAX) {
    result.fault = place + "holds more values than a matrix can";
    return result;
  }
  result.matrix.set_size(static_cast<int>(rows), static_cast<int>(cols));
  // An empty variable such as 0x5 is a valid result that keeps its shape. Returning here also
  // keeps it from the null data test and from the division by `rows` below.
  if (rows * cols == 0) return result;
  if (!matrix_variable.data) {
    result.fault = place + "libmatio read no data" + matio_message_detail();
    result.matrix.set_size(0, 0);
    return result;
  }
  // MATLAB keeps matrices column by column, as the matrix type does.
  std::string why;
  std::size_t at = 0;
  bool copied = false;
  // The choice goes by data_type, the type of the values in memory, because copy_values reads the
  // buffer as exactly the type named; a mismatched pair would misread it.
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
    // The index runs down the columns: with 3 rows, `at` 7 is row 7 % 3 = 1 and column 7 / 3 = 2,
    // both counted from 0.
    result.fault = place + value_place(at % rows, at / rows, cols) + " " + why;
    result.matrix.set_size(0, 0);
  }
  return result;
}

bool is_mat_variable_name(const std::string& name) {
  // The cast matters because isalpha is undefined for a negative char, which a byte of UTF-8 text
  // can be. "x_2" passes; "_x" and "2x" do not, and 63 characters is the longest name MATLAB
  // takes.
  if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (const char ch : name) {
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
  }
  return true;
}

Status write_mat(const std::string& file_name, const itpp::mat& matrix,
                 const std::string& variable) {
  keep_matio_messages();
  // A fixed header text keeps the file the same for the same matrix; libmatio's default names the
  // platform and the time.
  MatFile file;
  file.handle =
      Mat_CreateVer(file_name.c_str(), "MATLAB 5.0 MAT-file, written by ica_convert", MAT_FT_MAT5);
  if (!file.handle) return failure("libmatio cannot create the file" + matio_message_detail());
  // Rows come first, and the matrix's values already lie column by column as the file wants them,
  // so they are written without a transposed copy.
  std::size_t dims[2] = {static_cast<std::size_t>(matrix.rows()),
                         static_cast<std::size_t>(matrix.cols())};
  // libmatio only reads the data it is lent with MAT_F_DONT_COPY_DATA, and does not free it.
  MatVariable written(Mat_VarCreate(variable.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                                    const_cast<double*>(matrix._data()), MAT_F_DONT_COPY_DATA));
  if (!written.handle) {
    return failure("libmatio cannot make the variable '" + variable + "'" + matio_message_detail());
  }
  if (Mat_VarWrite(file.handle, written.handle, MAT_COMPRESSION_NONE) != 0) {
    return failure("libmatio cannot write the variable '" + variable + "'" +
                   matio_message_detail());
  }
  // Closing can fail too, so its result is checked before success is reported. The handle is
  // cleared at once because it no longer points to an open file.
  const int closed = Mat_Close(file.handle);
  file.handle = nullptr;
  if (closed != 0) return failure("libmatio cannot finish the file" + matio_message_detail());
  return {};
}

}  // namespace ica
