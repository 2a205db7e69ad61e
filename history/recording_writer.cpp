#include "history/recording_writer.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/output_names.hpp"
#include "common/platform.hpp"
#include "common/strings.hpp"
#include "history/history_schema.hpp"

namespace history {

namespace {

// One document on its way to the recording: its name, and its record unless it did not
// parse.
struct handed_document {
    std::string file_name;
    std::optional<result_record> record;
};

// The recording begins and goes on in a thread of its own beside the reading of the
// documents. The reading fills one batch of records while the recording takes those
// before: the thread is woken once a batch, not once a record, and the records are freed
// by the thread that made them, which keeps the two from contending for the allocator.
// Only that thread uses the database until the end; after its last batch the listing is
// kept, and the commit goes on beside the report's end.
class recording_writer : public report_writer {
  public:
    recording_writer(std::unique_ptr<report_writer> inner, recording_start start,
                     const report_options& options)
        : inner_(std::move(inner)),
          start_(std::move(start)),
          options_(options),
          recording_options_(options),
          worker_([this] { record_all(); }),
          listing_reader_([this] { read_listing(); }) {
        if (options.figures == nullptr) {
            figures_reader_ = std::thread([this] { read_figures(); });
        }
    }
    ~recording_writer() override {
        stop();
        for (std::thread* reader : {&listing_reader_, &figures_reader_}) {
            if (reader->joinable()) {
                reader->join();
            }
        }
    }

    status begin() override { return inner_->begin(); }
    status group(const text& sourcefile) override { return inner_->group(sourcefile); }
    status document(const std::string& path, const std::optional<result_record>& record) override {
        return take_document(path, record);
    }
    // The report writes the document first; the recording then keeps it as it is.
    status take_document(const std::string& path, std::optional<result_record> record) override {
        if (status written = inner_->document(path, record); !written) {
            return written;
        }
        return keep(path, std::move(record));
    }
    status ungrouped(const std::string& path) override {
        if (status recorded = keep(path, std::nullopt); !recorded) {
            return recorded;
        }
        return inner_->ungrouped(path);
    }
    status end() override {
        status recorded = hand_over();
        stop();
        listing_reader_.join();
        if (recorded) {
            recorded = recorded_;  // of the last batch: the thread has ended
        }
        if (figures_reader_.joinable()) {
            figures_reader_.join();
            if (recorded) {
                recorded = take_figures();
            }
        }
        // A listing that is not there, or does not read, gives no components: the history
        // then names no suspects for the pass.
        if (recorded && known_listing_) {
            recorded = recording_->use_listing(*known_listing_);
        } else if (recorded && listing_) {
            recorded = recording_->add_listing(*listing_, listing_key_);
        }
        if (!recorded) {
            return failure_of(recorded);
        }
        // The commit, and the freeing of what the recording kept, go on beside the report's
        // end; the report file is kept only once both went well.
        std::thread committing([this, &recorded] {
            recorded = recording_->commit(recording_options_);
            recording_.reset();
            figures_ = {};
        });
        const status ended = inner_->end();
        committing.join();
        if (!recorded) {
            return failure_of(recorded);
        }
        return ended;
    }
    bool groups_by_source() const override { return inner_->groups_by_source(); }

  private:
    // Records in one batch: as many as the walk reads at once, so that the recording takes
    // what the report wrote while the walk reads the next. Sixteen batches wait at most,
    // some ten megabytes: the walk goes on while a recording into a server begins, which
    // reads the runs there are and the outcomes of the pass before.
    static constexpr std::size_t k_batch = 512;
    static constexpr std::size_t k_queued = 16;
    using batch = std::vector<handed_document>;

    // Puts the document into the batch being filled, and hands the batch over once full;
    // the recording's failure, once it has failed.
    status keep(const std::string& path, std::optional<result_record> record) {
        filling_.push_back({get_filename(path).value_or(path), std::move(record)});
        if (filling_.size() < k_batch) {
            return {};
        }
        if (status recorded = hand_over(); !recorded) {
            return failure_of(recorded);
        }
        return {};
    }

    // The recording's failure as it is told: the figures' as it is, the database's naming it.
    status failure_of(const status& recorded) const {
        return figures_failed_ ? recorded : database_failure(options_.settings, recorded.error());
    }

    // Waits until the recording has taken the batch before, gives it this one, and frees
    // the records of the one it gave back; how the recording of those went.
    status hand_over() {
        status recorded;
        std::vector<batch> finished;
        {
            std::unique_lock lock(mutex_);
            taken_.wait(lock, [this] { return queued_.size() < k_queued; });
            recorded = recorded_;
            if (recorded) {
                queued_.push_back(std::move(filling_));
            }
            finished.swap(recorded_batches_);
        }
        ready_.notify_one();
        filling_.clear();
        return recorded;
    }

    void record_all() {
        expected<std::unique_ptr<pass_recording>> started = start_();
        std::unique_lock lock(mutex_);
        if (started) {
            recording_ = std::move(*started);
        } else {
            recorded_ = started.failed();
        }
        begun_ = true;
        started_.notify_all();
        for (;;) {
            ready_.wait(lock, [this] { return !queued_.empty() || done_; });
            if (queued_.empty()) {
                return;
            }
            batch taken = std::move(queued_.front());
            queued_.pop_front();
            lock.unlock();
            status recorded = recorded_;
            if (recorded && recording_options_.figures == nullptr && figures_read_) {
                recorded = take_figures();
            }
            for (const handed_document& d : taken) {
                if (!recorded) {
                    break;
                }
                recorded = recording_->add(d.file_name, d.record, recording_options_);
            }
            lock.lock();
            recorded_ = recorded;
            recorded_batches_.push_back(std::move(taken));
            taken_.notify_one();
        }
    }

    // What each run used, read beside the documents unless the report read it; the runs
    // recorded meanwhile wait for them.
    void read_figures() {
        expected<figures_by_document> read =
            report_figures(options_.settings.xml_folder.value_or(""));
        if (read) {
            figures_ = std::move(*read);
        } else {
            figures_status_ = read.failed();
        }
        figures_read_ = true;
    }

    // The figures for the recording, once read; their failure is the recording's.
    status take_figures() {
        if (!figures_status_) {
            figures_failed_ = true;
            return figures_status_;
        }
        recording_options_.figures = &figures_;
        return {};
    }

    // What the pass's listing says of its machines, read beside the documents.
    void read_listing() {
        const std::string path =
            join_path(options_.settings.xml_folder.value_or(""), std::string(k_listing_file));
        const auto found = platform::stat_path(path);
        if (!found || !found->is_regular) {
            return;
        }
        // A listing recorded before, as most nights' is, is not read again.
        if (expected<std::string> key = listing_key(path)) {
            {
                std::unique_lock lock(mutex_);
                started_.wait(lock, [this] { return begun_; });
                if (!recording_) {
                    return;
                }
            }
            if ((known_listing_ = recording_->listing_of_key(*key))) {
                return;
            }
            listing_key_ = std::move(*key);
        }
        // A listing that does not read names no components: the pass is recorded without.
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
    recording_start start_;
    // The recording thread's once begun; none when it could not begin.
    std::unique_ptr<pass_recording> recording_;
    const report_options& options_;
    // The recording thread's own: the walk changes what it writes to as it goes.
    report_options recording_options_;
    batch filling_;                        // the reading's own
    std::deque<batch> queued_;             // handed over, not yet taken
    std::vector<batch> recorded_batches_;  // taken and recorded, for the reading to free
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable taken_;
    std::condition_variable started_;
    bool begun_ = false;  // the recording began, or failed to
    bool done_ = false;
    status recorded_;  // how the recording's last batch went; it takes none after a failure
    // The runs' figures when the report did not read them: the reader's until
    // `figures_read_`, the recording thread's after.
    figures_by_document figures_;
    status figures_status_;
    std::atomic<bool> figures_read_ = false;
    bool figures_failed_ = false;  // they could not be read: the recording's failure
    // Once its reader has ended: the listing kept before, or the one read and its key.
    std::optional<std::int64_t> known_listing_;
    std::optional<std::vector<machine_components>> listing_;
    std::optional<std::string> listing_key_;
    std::thread worker_;
    std::thread listing_reader_;
    std::thread figures_reader_;
};

}  // namespace

std::unique_ptr<report_writer> make_recording_writer(std::unique_ptr<report_writer> inner,
                                                     recording_start start,
                                                     const report_options& options) {
    return std::make_unique<recording_writer>(std::move(inner), std::move(start), options);
}

}  // namespace history
