package com.example.data

import com.example.api.UserApi
import javax.inject.Inject
import javax.inject.Singleton

@Singleton
class UserRepository @Inject constructor(
    private val api: UserApi,
    private val dao: UserDao,
) {
    suspend fun user(id: Long): User {
        val cached = dao.byId(id)
        return cached ?: api.user(id).also { dao.insert(it) }
    }
}
