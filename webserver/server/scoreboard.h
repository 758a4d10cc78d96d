// Which children are serving a connection: memory shared by the parent and
// its children, one slot per child.
#ifndef VELDGARD_WEBSERVER_SCOREBOARD_H
#define VELDGARD_WEBSERVER_SCOREBOARD_H

#include <atomic>
#include <cstddef>

namespace httpd {

class Scoreboard {
   public:
    static constexpr int slots = 256;  // the most children MaxClients allows

    Scoreboard();
    Scoreboard(const Scoreboard &) = delete;
    Scoreboard &operator=(const Scoreboard &) = delete;
    ~Scoreboard();

    void set_busy(int slot, bool busy);
    bool busy(int slot) const;

   private:
    std::atomic<bool> *busy_;
};

}  // namespace httpd

#endif
