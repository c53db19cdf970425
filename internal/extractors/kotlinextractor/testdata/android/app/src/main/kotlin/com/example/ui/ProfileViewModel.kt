package com.example.ui

import androidx.lifecycle.ViewModel
import com.example.data.User
import com.example.domain.GetUserUseCase
import dagger.hilt.android.lifecycle.HiltViewModel
import javax.inject.Inject
import kotlinx.coroutines.flow.Flow
import kotlinx.coroutines.flow.flow

@HiltViewModel
class ProfileViewModel @Inject constructor(
    private val getUser: GetUserUseCase,
) : ViewModel() {
    // Mapping a list to emit it is a transformation, not a loop.
    fun names(users: List<User>): Flow<List<String>> = flow {
        emit(users.map { it.name ?: "anonymous" })
    }

    suspend fun load(id: Long): User? = getUser(id)
}
