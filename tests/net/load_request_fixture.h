// The fixture of load-request tests against the played server: the real http handlers, the connection
// limits these tests assume, and the cleaning up of what a run of fetches leaves behind.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "net/auth.h"
#include "net/cache.h"
#include "net/keepalive.h"
#include "net/scheduler.h"
#include "net_fixture.h"
#include "played_server.h"

namespace norvo::test {

class LoadRequestFixture : public NetTest {
  protected:
    played_server server;
    // The URLs whose cached objects the test's requests locked; end_fetches lets go of them.
    std::vector<std::string> urls;

    void SetUp() override {
        NetTest::SetUp();
        set_connect_handler_override("http", nullptr);
        reset_options_for_tests();
        max_connections = 3;
        max_connections_to_host = 2;
        retries = 3;
    }

    // Stops every fetch and idle socket and releases the objects named in urls. Run after the test
    // has dropped its requests.
    void end_fetches() {
        run_deferred_calls();
        stop_all_connections();
        close_all_idle_sockets();
        release_cached_objects(urls);
    }

    // What fetches keep for the whole run: credentials, host flags, option values.
    void forget_run_state() {
        forget_all_credentials();
        free_host_flags();
        reset_options_for_tests();
    }
};

} // namespace norvo::test
