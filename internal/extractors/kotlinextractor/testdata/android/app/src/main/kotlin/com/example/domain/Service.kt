package com.example.domain

import com.example.data.User
import com.example.data.UserRepo

class Service(private val repo: UserRepo) {
    fun load(ids: List<Long>) {
        for (id in ids) {
            repo.find(id)
        }
    }

    fun everyone(): List<User> = repo.findAll()

    fun fresh(): UserRepo = UserRepo.create()
}
