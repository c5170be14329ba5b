/*
 * Defines the two batch programs as plain data: their help texts, the questions they ask in order,
 * whether they run over a grid, and their FastICA approach. The order of the questions is part of
 * the interface, since piped answers are matched to them by position alone. The printf examples in
 * the help texts follow that order and have to change with it.
 */
#include "apps/batch_programs.h"

namespace ica {

namespace {

// The first string is the prompt, printed exactly as it stands, hence its trailing blank; the
// second goes into fault messages, as in "invalid answer to start coord : not a number". The
// member pointer decides where the answer is stored, so it must match the wording: a mix-up with
// end_coord would compile without complaint.
const Question kStartCoordQuestion = {
    "start coord : ",
    "start coord",
    "start-coord",
    "N",
    "first coordinate of every index",
    &RunParameters::start_coord,
    R"(The first coordinate of every index; negative coordinates are fine too.
)"};
// The end is included, so a start of 0 and an end of 1 give two coordinates for each index. With a
// start of 2 and an end of 1 the walk has no first input and the batch ends without work, which is
// not treated as a wrong answer.
const Question kEndCoordQuestion = {"end coord : ",
                                    "end coord",
                                    "end-coord",
                                    "N",
                                    "last coordinate, included",
                                    &RunParameters::end_coord,
                                    R"(The last coordinate, included.
Below the start nothing is processed.
)"};

}  // namespace

// The piped example 1 3 1 4 20 is read as start index 1, end index 3, minimum 1, maximum 4 and
// then 20 for tanh; the non-linearity is not in the list below because the dialogue adds it
// itself. Without coordinate questions the dialogue leaves both coordinates at 0.
const BatchProgram kIcaBatch = {
    {"ica_batch", "",
     "Separate the mixture matrices X_<index>.txt of an index range in the working\n"
     "directory with the FastICA algorithm of IT++ (symmetric approach). Rows are\n"
     "channels, columns samples. For each input the component count grows from the\n"
     "minimum until the mixing matrix times the components reproduces every element\n"
     "within the threshold, or until the maximum; then the mixing matrix and the\n"
     "components are written.\n",
     "Files, in the working directory:\n"
     "  X_<index>.txt    input matrix, read\n"
     "  A_<index>.txt    mixing matrix, written\n"
     "  S_<index>.txt    independent components, one per row, written\n"
     "  W_<index>.txt    separating matrix, written with --unmixing\n"
     "  Log_<index>.txt  run log of the input, created anew\n"
     "  Checkpoint_<start>_<end>.txt  where a stopped batch goes on (--resume)\n"
     "\n"
     "Examples, indices 1 to 3, one to four components, tanh:\n"
     "  ica_batch --start-index=1 --end-index=3 --min-components=1 \\\n"
     "            --max-components=4 --nonlinearity=tanh\n"
     "  printf '1 3 1 4 20\\n' | ica_batch\n",
     kBatchExitStatuses, ""},
    {kStartFileIndexQuestion, kEndFileIndexQuestion, kMinComponentCountQuestion,
     kMaxComponentCountQuestion},
    false,
    Approach::symmetric};

// The coordinate questions stand between the indices and the component counts, so 1 2 0 1 1 4 20
// means indices 1 to 2, coordinates 0 to 1, one to four components and tanh, which makes four
// inputs. Moving a question would give old scripts other meanings for the same numbers without any
// fault being raised.
const BatchProgram kIcaCoordBatch = {
    {"ica_coord_batch", "",
     "Separate the mixture matrices X_<index>_<coord>.txt of a grid of indices and\n"
     "coordinates in the working directory with the FastICA algorithm of IT++\n"
     "(deflation approach). Rows are channels, columns samples. For each input the\n"
     "component count grows from the minimum until the mixing matrix times the\n"
     "components reproduces every element within the threshold, or until the\n"
     "maximum; then the mixing matrix and the components are written.\n",
     "Files, in the working directory:\n"
     "  X_<index>_<coord>.txt    input matrix, read\n"
     "  A_<index>_<coord>.txt    mixing matrix, written\n"
     "  S_<index>_<coord>.txt    independent components, one per row, written\n"
     "  W_<index>_<coord>.txt    separating matrix, written with --unmixing\n"
     "  Log_<index>_<coord>.txt  run log of the input, created anew\n"
     "  Checkpoint_<start>_<end>.txt  where a stopped batch goes on (--resume)\n"
     "\n"
     "Examples, indices 1 and 2, coordinates 0 and 1, one to four components, tanh:\n"
     "  ica_coord_batch --start-index=1 --end-index=2 --start-coord=0 --end-coord=1 \\\n"
     "                  --min-components=1 --max-components=4 --nonlinearity=tanh\n"
     "  printf '1 2 0 1 1 4 20\\n' | ica_coord_batch\n",
     kBatchExitStatuses, ""},
    {kStartFileIndexQuestion, kEndFileIndexQuestion, kStartCoordQuestion, kEndCoordQuestion,
     kMinComponentCountQuestion, kMaxComponentCountQuestion},
    true,
    Approach::deflation};

}  // namespace ica
