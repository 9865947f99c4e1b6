/*
 * Counts connections per address and remembers which address each admitted connection was counted
 * under, so that Release needs only the number and the two maps, changed under one mutex, stay in
 * step.
 */
#include "app/remote/client_limit.h"

namespace clickvane {

void ClientLimit::Reset(int limit) {
    std::lock_guard<std::mutex> guard(lock_);
    limit_ = limit;
    counts_.clear();
    admitted_.clear();
}

bool ClientLimit::Admit(int connection, const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    // A number reused without a close event in between is counted once.
    if (auto old = admitted_.find(connection); old != admitted_.end()) {
        if (--counts_[old->second] <= 0)
            counts_.erase(old->second);
        admitted_.erase(old);
    }
    // The lookup creates a zero count for a new address, yet a refusal leaves none behind: with a
    // limit of 1 or more, only an address already counted can reach it.
    int& count = counts_[address];
    if (limit_ > 0 && count >= limit_)
        return false;
    ++count;
    admitted_.emplace(connection, address);
    return true;
}

void ClientLimit::Release(int connection) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = admitted_.find(connection);
    if (it == admitted_.end())
        return;
    if (--counts_[it->second] <= 0)
        counts_.erase(it->second);
    admitted_.erase(it);
}

int ClientLimit::CountFor(const std::string& address) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = counts_.find(address);
    return it == counts_.end() ? 0 : it->second;
}

}  // namespace clickvane
