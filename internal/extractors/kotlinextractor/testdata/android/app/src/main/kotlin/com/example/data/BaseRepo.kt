package com.example.data

open class BaseRepo {
    protected val cache = mutableListOf<User>()

    fun findAll(): List<User> = cache.toList()
}
