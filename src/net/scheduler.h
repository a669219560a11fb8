// The connection scheduler. Stand-in until it exists.
#pragma once

namespace norvo {

// 1 when it stopped a background connection or closed a kept-alive socket, else 0.
int stop_background_connections();

} // namespace norvo

// ---- Stand-in for the memory cache: the fields of a connection that attaching its object reads, and
// whether a queued connection holds an object.
namespace norvo {

struct address_list;
struct cached_object;

struct net_connection {
    char *key;               // the connection key URL
    cached_object *object;   // the object of the response, or null
    char *socks_proxy;       // copy of the SOCKS setting made at launch; null or empty when none
    address_list *addresses; // the host's addresses once looked up, or null
    int address_index;       // the address in use
};

// 1 when a queued connection holds the object. Until the queue exists nothing is held, unless a test
// installs a hook that answers instead.
int object_held_by_connection(const cached_object *object);
void set_object_hold_hook_for_tests(int (*hook)(const cached_object *object));

} // namespace norvo
