#pragma once

// A real PostgreSQL server for a test: made with initdb in a fresh folder, started with
// pg_ctl, its socket in that folder and no TCP port, and stopped by its process id when the
// object goes, however the test ended. As root it runs as "nobody", since the server
// refuses to run as root.

#include <memory>
#include <string>

namespace test_support {

class postgres_server {
  public:
    // A running server; none, with the reason, when PostgreSQL is not installed or would
    // not start.
    static std::unique_ptr<postgres_server> start(std::string& why);
    ~postgres_server();
    postgres_server(const postgres_server&) = delete;
    postgres_server& operator=(const postgres_server&) = delete;

    // The connection URI of a database on it, as the server's own user.
    std::string uri(const std::string& database) const;
    // Makes a fresh, empty database; false when that failed.
    bool create_database(const std::string& name) const;
    // Stops the server, and starts it again on the same data; false when it would not.
    void stop();
    bool start_again();
    long pid() const { return pid_; }
    const std::string& folder() const { return folder_; }

  private:
    postgres_server() = default;
    // Starts the server on its data; the reason it did not, or nothing.
    std::string launch();
    std::string folder_;
    std::string bin_;
    long pid_ = -1;
};

}  // namespace test_support
