package com.example.work

import android.content.Context
import androidx.hilt.work.HiltWorker
import androidx.work.CoroutineWorker
import androidx.work.WorkerParameters
import com.example.data.UserRepository
import dagger.assisted.Assisted
import dagger.assisted.AssistedInject
import kotlinx.coroutines.delay

@HiltWorker
class SyncWorker @AssistedInject constructor(
    @Assisted context: Context,
    @Assisted params: WorkerParameters,
    private val repository: UserRepository,
) : CoroutineWorker(context, params) {
    override suspend fun doWork(): Result {
        for (i in 0 until 10) {
            repository.user(i.toLong())
        }
        var attempt = 0
        while (true) {
            if (attempt >= 3) break
            delay(backoff(attempt))
            attempt++
        }
        return Result.success()
    }

    private fun backoff(attempt: Int): Long =
        if (attempt <= 0) 1000L else 2 * backoff(attempt - 1)
}
