# Whether a separation found the sources that were mixed: every component must correlate with
# exactly one source by more than the threshold in magnitude (the sign and scale of a component
# are arbitrary), and no two components with the same source.
#
#   awk [-v threshold=0.9] [-v names="voice_1 voice_2 hum"] -f separation_check.awk \
#       SOURCES.txt S.txt
#
# Both files are matrix text files (the row and column counts, then the values row by row, any
# white space between), a source or a component per row. Prints the table of correlations on
# standard output; exits 0 when the components match the sources one to one, 1 with the reason on
# standard error otherwise.

function refuse(message) {
  print "separation check: " message > "/dev/stderr"
  refused = 1
  exit 1
}

BEGIN {
  if (threshold == "") threshold = 0.9
  number = "^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$"
  count_text = "^[0-9]+$"
}

FNR == 1 {
  files++
  file_name[files] = FILENAME
  read[files] = 0
}

{
  # Files from Windows: a carriage return is no field separator of awk's.
  if (index($0, "\r")) gsub(/\r/, " ")
  for (field = 1; field <= NF; field++) {
    position = read[files]++
    if (position < 2) {
      if ($field !~ count_text) refuse(FILENAME ": header is not a row and a column count")
      if (position == 0) rows[files] = $field + 0
      else columns[files] = $field + 0
    } else {
      if ($field !~ number) refuse(FILENAME ": value " (position - 1) " is not a number")
      # An array per file with integer keys: far faster in awk than keys of two subscripts.
      if (files == 1) source_value[position - 2] = $field + 0
      else component_value[position - 2] = $field + 0
    }
  }
}

# Subtracts the mean from row `row` of `values`, `n` long; its sum of squares after that.
function centre_row(values, row, n, k, sum, squares) {
  sum = 0
  for (k = row * n; k < (row + 1) * n; k++) sum += values[k]
  for (k = row * n; k < (row + 1) * n; k++) {
    values[k] -= sum / n
    squares += values[k] * values[k]
  }
  return squares
}

END {
  if (refused) exit 1
  if (files != 2) refuse("needs two files, the sources and the components, with values in both")
  for (file = 1; file <= 2; file++) {
    if (rows[file] == 0 || columns[file] == 0) refuse(file_name[file] ": the matrix is empty")
    if (read[file] - 2 < rows[file] * columns[file])
      refuse(file_name[file] ": file ends after " (read[file] - 2) " of " \
             rows[file] * columns[file] " values")
  }
  sources = rows[1]
  components = rows[2]
  n = columns[1]
  if (columns[2] != n)
    refuse(file_name[1] " has " n " samples, " file_name[2] " " columns[2])
  split(names, name, " ")
  for (s = 1; s <= sources; s++) if (name[s] == "") name[s] = "source " s

  for (s = 0; s < sources; s++)
    if ((source_squares[s] = centre_row(source_value, s, n)) == 0)
      refuse(name[s + 1] " is constant")
  for (c = 0; c < components; c++)
    if ((component_squares[c] = centre_row(component_value, c, n)) == 0)
      refuse("IC " (c + 1) " is constant")

  line = sprintf("%-6s", "")
  for (s = 1; s <= sources; s++) line = line sprintf("  %9s", name[s])
  print line
  fault = ""
  for (c = 0; c < components; c++) {
    line = sprintf("%-6s", "IC " (c + 1))
    matches = 0
    best = -1
    for (s = 0; s < sources; s++) {
      product = 0
      for (k = 0; k < n; k++) product += source_value[s * n + k] * component_value[c * n + k]
      r = product / sqrt(source_squares[s] * component_squares[c])
      if (r > -0.00005 && r < 0) r = 0  # rounding noise would print as -0.0000
      line = line sprintf("  %9.4f", r)
      magnitude = r < 0 ? -r : r
      if (magnitude > best) {
        best = magnitude
        best_source = s + 1
      }
      if (magnitude > threshold) {
        matches++
        match_of[c + 1] = s + 1
      }
    }
    if (matches == 1) {
      line = line "   " name[match_of[c + 1]]
      if (matched_by[match_of[c + 1]] != "" && fault == "")
        fault = "IC " matched_by[match_of[c + 1]] " and IC " (c + 1) " both match " \
                name[match_of[c + 1]]
      matched_by[match_of[c + 1]] = c + 1
    } else if (fault == "") {
      if (matches == 0)
        fault = sprintf("IC %d matches no source: its largest |r| is %.3f, with %s", c + 1, best,
                        name[best_source])
      else
        fault = "IC " (c + 1) " matches " matches " sources above " threshold
    }
    print line
  }
  if (fault == "" && components != sources)
    fault = components " components for " sources " sources"
  if (fault != "") refuse(fault)
  print "each IC matches one source with |r| > " threshold
}
