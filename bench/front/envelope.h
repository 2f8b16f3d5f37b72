// `bench envelope MODULE [OUT]`: every alert mode's chart of the GPWS module, each
// flown in slices by processes of the bench of their own, put together into SVG,
// PNG and CSV files and an index.html.
#pragma once

#include <string>

namespace bench {

struct EnvelopeOptions {
  int size = 200;                   // columns and rows of each chart
  int steps = 10;                   // halvings of each boundary found along a row
  int processes = 0;                // at once; 0: as many as the processors the bench may use
  bool quiet = false;               // no line for each chart
  std::string page = "index.html";  // the page that shows them all, in OUT
  std::string backLink;             // to the page it was opened from, if any
  double watchdogSeconds = 10;      // how long one gauge routine may run, in each slice
};

// Writes OUT/index.html (or options.page) with every chart; returns the exit code.
int writeEnvelope(const std::string& module, const std::string& out,
                  const EnvelopeOptions& options);

// One slice, in a process of its own: rows [from, to) of `mode`, written to `file`.
int flyEnvelopePart(const std::string& module, const std::string& mode, int from, int to,
                    const std::string& file, const EnvelopeOptions& options);

}  // namespace bench
