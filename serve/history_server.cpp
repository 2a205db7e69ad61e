#include "serve/history_server.hpp"

#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/console.hpp"
#include "common/files.hpp"
#include "history/history_schema.hpp"
#include "serve/page_frame.hpp"
#include "serve/served_pages.hpp"

namespace serve {

namespace {

// A client that sends or reads slowly, or keeps a connection idle, holds a thread no longer.
constexpr time_t k_timeout_seconds = 5;
constexpr std::size_t k_threads = 16;
constexpr std::size_t k_largest_form = 64 * 1024;
constexpr std::size_t k_most_parameters = 16;

struct address {
    std::string host;
    int port = 0;
};

expected<address> address_of(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (colon == 0 || colon == std::string::npos || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
        return fail("'serve_address' '" + text + "' is no HOST:PORT");
    }
    return address{text.substr(0, colon), std::stoi(port)};
}

// The token that lets a form write: the file's first line, the file readable by its owner
// alone.
expected<std::string> token_of(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return fail("'serve_token_file' '" + path + "': " + std::strerror(errno));
    }
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return fail("'serve_token_file' '" + path + "' may be read by others (mode " + mode +
                    "): make it 0600");
    }
    expected<std::string> text = read_file(path);
    if (!text) {
        return fail("'serve_token_file' " + text.error());
    }
    std::string token = text->substr(0, text->find('\n'));
    if (token.size() < 16) {
        return fail("'serve_token_file' '" + path + "' holds no token of 16 characters or more");
    }
    return token;
}

// A token of the forms, new at each start: a page of another site cannot know it.
expected<std::string> new_form_token() {
    expected<std::string> bytes = read_file_range("/dev/urandom", 0, 16);
    if (!bytes || bytes->size() != 16) {
        return fail("no random bytes for the forms' token");
    }
    std::string hex;
    for (const char c : *bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        hex += two;
    }
    return hex;
}

// Alike in a time that does not tell how much of them is.
bool same_secret(const std::string& a, const std::string& b) {
    if (b.empty()) {
        return false;
    }
    unsigned differ = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i % b.size()]);
    }
    return differ == 0;
}

void send(httplib::Response& res, const served& s) {
    res.status = s.status;
    if (s.status == 303) {
        res.set_redirect(s.location, 303);
        return;
    }
    res.set_content(s.body, s.type.c_str());
}

// The database of this thread, opened at its first request and again after a failure.
std::unique_ptr<history::database>& thread_database() {
    thread_local std::unique_ptr<history::database> db;
    return db;
}

expected<history::database*> database_of(const std::string& target) {
    std::unique_ptr<history::database>& db = thread_database();
    if (!db) {
        expected<std::unique_ptr<history::database>> opened =
            history::open_history(target, history::opening::existing);
        if (!opened) {
            return opened.failed();
        }
        db = std::move(*opened);
        // Each thread's connection keeps a small cache: sixteen of a recording's size would
        // hold half a gigabyte. PostgreSQL plans each page's query for its own words, where
        // the server knows how (from version 12): a plan kept for any words may read every
        // run's name and text.
        if (db->engine() == history::db_engine::sqlite) {
            if (status done = db->execute("PRAGMA cache_size = -4096"); !done) {
                db.reset();
                return done.failed();
            }
        } else {
            static_cast<void>(db->execute("SET plan_cache_mode = force_custom_plan"));
        }
    }
    return db.get();
}

}  // namespace

status serve_history(const report_settings& settings) {
    const expected<address> at = address_of(settings.serve_address.value_or("127.0.0.1:8080"));
    if (!at) {
        return at.failed();
    }
    page_context context;
    context.settings = &settings;
    std::string token;
    if (is_set(settings.serve_token_file)) {
        expected<std::string> read = token_of(*settings.serve_token_file);
        if (!read) {
            return read.failed();
        }
        token = std::move(*read);
        expected<std::string> form = new_form_token();
        if (!form) {
            return form.failed();
        }
        context.writes = true;
        context.form_token = std::move(*form);
    }
    const std::string target = *settings.database;
    // The database is there and of this build's schema before anyone is served.
    if (expected<history::database*> first = database_of(target); !first) {
        return fail("could not use the database '" + history::shown_target(target) +
                    "': " + first.error());
    }

    // Pages are made by many threads, one at a time each: a few arenas of the allocator
    // serve them all, so that each thread's largest page is not kept for it.
    mallopt(M_ARENA_MAX, 2);
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(k_threads); };
    server.set_read_timeout(k_timeout_seconds, 0);
    server.set_write_timeout(k_timeout_seconds, 0);
    server.set_keep_alive_timeout(k_timeout_seconds);
    server.set_payload_max_length(k_largest_form);
    // The address is this server's alone: another server already there is refused, not
    // handed every other client (the library's own choice shares the port).
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A page goes out as soon as it is written, not after the client's delayed ACK.
    server.set_tcp_nodelay(true);
    server.set_default_headers(
        {{"Content-Security-Policy",
          "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; script-src "
          "'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"},
         {"X-Content-Type-Options", "nosniff"},
         {"Referrer-Policy", "same-origin"}});

    const auto query_of = [](const httplib::Request& req, page_query& query) -> status {
        if (req.params.size() > k_most_parameters) {
            return fail("too many parameters");
        }
        for (const auto& [name, value] : req.params) {
            if (value.size() > k_longest_parameter || name.size() > 64) {
                return fail("a parameter longer than " + std::to_string(k_longest_parameter) +
                            " bytes");
            }
            if (!query.emplace(name, value).second) {
                return fail("'" + name + "' given twice");
            }
        }
        return {};
    };
    // Every page reads the database in transactions of its own, each seeing one state of it.
    const auto answer = [&](const std::string& path, const page_query& query) -> served {
        // A connection the database dropped (a PostgreSQL server restarted) is opened again
        // and the page asked once more: a server that is back answers at once.
        served s;
        for (int attempt = 0; attempt < 2; ++attempt) {
            expected<history::database*> db = database_of(target);
            if (!db) {
                return unavailable(db.error());
            }
            std::optional<served> made = page(**db, context, path, query);
            if (!made) {
                return not_found("no page '" + path + "'");
            }
            s = std::move(*made);
            if (s.status != 503) {
                return s;
            }
            thread_database().reset();
        }
        return s;
    };
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/") {
            res.set_redirect("/news", 303);
            return;
        }
        page_query query;
        if (status sound = query_of(req, query); !sound) {
            send(res, bad_request(sound.error()));
            return;
        }
        send(res, answer(req.path, query));
    });
    server.Post(R"(/triage/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        if (!context.writes) {
            send(res, forbidden("this server only reads: it was started without serve_token_file"));
            return;
        }
        page_query form;
        if (status sound = query_of(req, form); !sound) {
            send(res, bad_request(sound.error()));
            return;
        }
        // A form of this server, sent by its own page, with the token.
        const std::string origin = req.get_header_value("Origin");
        const std::string host = req.get_header_value("Host");
        if ((!origin.empty() && origin != "http://" + host) ||
            !same_secret(form["form"], context.form_token) || !same_secret(form["token"], token)) {
            send(res, forbidden("the form is not this server's, or the token is wrong"));
            return;
        }
        expected<history::database*> db = database_of(target);
        if (!db) {
            send(res, unavailable(db.error()));
            return;
        }
        const served s = triage(**db, context, req.path, form);
        if (s.status == 503) {
            thread_database().reset();
        }
        send(res, s);
    });

    if (!server.bind_to_port(at->host, at->port)) {
        return fail("could not listen at '" + at->host + ":" + std::to_string(at->port) +
                    "': " + std::strerror(errno));
    }
    // SIGINT and SIGTERM end the server: its threads never take them, one waits for them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&ending, &signal);
        server.stop();
    });
    console::line("serving the history '" + history::shown_target(target) + "' at http://" +
                  at->host + ":" + std::to_string(at->port) + "/" +
                  (context.writes ? " (triage with the token)" : " (read-only)"));
    std::fflush(stdout);
    const bool listened = server.listen_after_bind();
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    thread_database().reset();
    console::line("stopped");
    return listened ? status{} : fail("the server stopped");
}

}  // namespace serve
