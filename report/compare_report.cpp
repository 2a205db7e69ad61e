#include "report/report_writer.hpp"
#include "results/comparison.hpp"
#include "results/result_schema.hpp"

namespace {

// The comparison report: each document set against its namesake in the compare folder.
class compare_writer : public report_writer {
  public:
    explicit compare_writer(const report_options& options) : options_(options) {}

    // What fails to reach the file shows at its commit.
    status document(const std::string& path, const std::optional<result_record>& record) override {
        const comparison c =
            compare_with_folder(path, record, options_.settings.compare_folder.value_or(""));
        const std::string out =
            comparison_text(c, compared_value(record, result_schema::k_sourcefile),
                            compared_value(record, result_schema::k_name));
        std::fwrite(out.data(), 1, out.size(), options_.out);
        return {};
    }

  private:
    const report_options& options_;
};

}  // namespace

std::unique_ptr<report_writer> make_compare_writer(const report_options& options) {
    return std::make_unique<compare_writer>(options);
}
