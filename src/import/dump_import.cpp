#include "import/dump_import.h"

#include "import/dump_source.h"
#include "import/load_client.h"
#include "import/progress.h"
#include "import/wipe.h"
#include "lib/store/job_params.h"

namespace tw {

Status import_dump(const std::filesystem::path& path, std::string_view file_name, const ImportJob& job,
                   const CancelFlag& cancel, const JobContext& ctx) {
    report_progress(ctx, stage::kPrepare, progress_text::kInspecting, 0, 0);
    // The file is open (and stays open) before the snapshot step, so pruning it away cannot
    // cut short a restore of it.
    DumpSource source = TRY(open_dump(path, file_name, ctx));
    TRY(prepare_database(job, cancel, ctx));
    return load_into_client(*source.body, source.counter, source.total, job, cancel, ctx);
}

}  // namespace tw
