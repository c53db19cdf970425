package com.example.data

import androidx.room.Dao
import androidx.room.Insert
import androidx.room.Query

@Dao
interface UserDao {
    @Query("SELECT * FROM users WHERE id = :id")
    suspend fun byId(id: Long): User?

    @Query("SELECT * FROM users")
    suspend fun all(): List<User>

    @Insert
    suspend fun insert(user: User)
}
