package com.example.data

class UserRepo : BaseRepo() {
    fun find(id: Long): User? {
        for (user in cache) {
            if (user.id == id) return user
        }
        return null
    }

    companion object {
        fun create(): UserRepo = UserRepo()
    }
}
