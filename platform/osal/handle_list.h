// The open handles of one kind in this process, linked through their own `previous` and `next`
// fields, so that the end of the process finds those still open. The caller guards the list with a
// mutex of its own.
#ifndef KV_OSAL_HANDLE_LIST_H
#define KV_OSAL_HANDLE_LIST_H

namespace kv::osal {

template <typename Handle>
class HandleList {
public:
    constexpr HandleList() = default;

    void add(Handle *handle)
    {
        handle->previous = nullptr;
        handle->next = first_;
        if (first_ != nullptr) {
            first_->previous = handle;
        }
        first_ = handle;
    }

    // A handle not in the list is left as it is.
    void remove(Handle *handle)
    {
        if (handle->previous != nullptr) {
            handle->previous->next = handle->next;
        } else if (first_ == handle) {
            first_ = handle->next;
        } else {
            return;
        }
        if (handle->next != nullptr) {
            handle->next->previous = handle->previous;
        }
        handle->previous = handle->next = nullptr;
    }

    Handle *first() const { return first_; }

private:
    Handle *first_ = nullptr;
};

} // namespace kv::osal

#endif
