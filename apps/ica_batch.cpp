// ica_batch: separates the inputs X_<index>.txt of one index range with the symmetric approach.
#include "apps/batch_main.h"

int main(int argc, char** argv) {
  const ica::BatchProgram program = {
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
       ica::kBatchExitStatuses, ""},
      {ica::kStartFileIndexQuestion, ica::kEndFileIndexQuestion, ica::kMinComponentCountQuestion,
       ica::kMaxComponentCountQuestion},
      false,
      ica::Approach::symmetric};
  return ica::run_batch_program(argc, argv, program);
}
