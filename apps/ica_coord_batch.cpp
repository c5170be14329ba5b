// ica_coord_batch: separates the inputs X_<index>_<coord>.txt of a grid with the deflation
// approach.
#include "apps/batch_main.h"

int main(int argc, char** argv) {
  const ica::Question start_coord = {"start coord : ",
                                     "start coord",
                                     "start-coord",
                                     "N",
                                     "first coordinate of every index",
                                     &ica::RunParameters::start_coord};
  const ica::Question end_coord = {"end coord : ",
                                   "end coord",
                                   "end-coord",
                                   "N",
                                   "last coordinate, included",
                                   &ica::RunParameters::end_coord};
  const ica::BatchProgram program = {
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
       ica::kBatchExitStatuses, ""},
      {ica::kStartFileIndexQuestion, ica::kEndFileIndexQuestion, start_coord, end_coord,
       ica::kMinComponentCountQuestion, ica::kMaxComponentCountQuestion},
      true,
      ica::Approach::deflation};
  return ica::run_batch_program(argc, argv, program);
}
