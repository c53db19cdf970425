package com.example.domain

import com.example.data.User
import com.example.data.UserRepository
import javax.inject.Inject

class GetUserUseCase @Inject constructor(private val repository: UserRepository) {
    suspend operator fun invoke(id: Long): User = repository.user(id)
}
