#include "recording_writer.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "output_names.hpp"
#include "platform.hpp"
#include "strings.hpp"

namespace history {

namespace {

// The recording goes on in a thread of its own beside the reading of the documents. The
// reading fills one batch of records while the recording takes the batch before: the
// thread is woken once a batch, not once a record, and the records are freed by the
// thread that made them, which keeps the two from contending for the allocator. Only that
// thread uses the database until the end, when the commit comes after its last batch.
class recording_writer : public report_writer {
  public:
    recording_writer(std::unique_ptr<report_writer> inner,
                     std::unique_ptr<pass_recording> recording, const report_options& options,
                     status& failed)
        : inner_(std::move(inner)),
          recording_(std::move(recording)),
          options_(options),
          failed_(failed),
          worker_([this] { record_all(); }),
          listing_reader_([this] { read_listing(); }) {}
    ~recording_writer() override {
        stop();
        if (listing_reader_.joinable()) {
            listing_reader_.join();
        }
    }

    void begin() override { inner_->begin(); }
    void group(const text& sourcefile) override { inner_->group(sourcefile); }
    void document(const std::string& path, const std::optional<result_record>& record) override {
        if (record) {
            filling_.push_back(*record);
            if (filling_.size() == k_batch) {
                hand_over();
            }
        }
        inner_->document(path, record);
    }
    void end() override {
        hand_over();
        stop();
        listing_reader_.join();
        // A listing that is not there, or does not read, gives no components: the history
        // then names no suspects for the pass.
        if (listing_) {
            failed_ = recording_->add_listing(*listing_);
        }
        if (failed_) {
            failed_ = recording_->commit();
        }
        if (failed_) {
            inner_->end();
        }
    }
    bool groups_by_source() const override { return inner_->groups_by_source(); }
    status failure() const override { return inner_->failure(); }

  private:
    // Records in one batch: with the one being recorded, a few megabytes.
    static constexpr std::size_t k_batch = 128;

    // Waits until the recording has taken the batch before, gives it this one, and frees
    // the records of the one it gave back.
    void hand_over() {
        {
            std::unique_lock lock(mutex_);
            taken_.wait(lock, [this] { return !handed_; });
            std::swap(filling_, recorded_);
            handed_ = true;
        }
        ready_.notify_one();
        filling_.clear();
    }

    void record_all() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return handed_ || done_; });
            if (!handed_) {
                return;
            }
            lock.unlock();
            for (const result_record& record : recorded_) {
                recording_->add(record, options_);
            }
            lock.lock();
            handed_ = false;
            taken_.notify_one();
        }
    }

    // What the pass's listing says of its machines, read beside the documents.
    void read_listing() {
        const std::string path =
            join_path(options_.settings.xml_folder.value_or(""), std::string(k_listing_file));
        const auto found = platform::stat_path(path);
        if (!found || !found->is_regular) {
            return;
        }
        if (auto machines = read_listing_components(path)) {
            listing_ = std::move(*machines);
        }
    }

    // Ends the thread once it has recorded what was handed over.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    std::unique_ptr<report_writer> inner_;
    std::unique_ptr<pass_recording> recording_;
    const report_options& options_;
    status& failed_;
    std::vector<result_record> filling_;   // the reading's own
    std::vector<result_record> recorded_;  // the recording's while `handed_`
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable taken_;
    bool handed_ = false;
    bool done_ = false;
    std::optional<std::vector<machine_components>> listing_;  // once its reader has ended
    std::thread worker_;
    std::thread listing_reader_;
};

}  // namespace

std::unique_ptr<report_writer> make_recording_writer(std::unique_ptr<report_writer> inner,
                                                     std::unique_ptr<pass_recording> recording,
                                                     const report_options& options,
                                                     status& failed) {
    return std::make_unique<recording_writer>(std::move(inner), std::move(recording), options,
                                              failed);
}

}  // namespace history
