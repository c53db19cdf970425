package com.example.data

import org.junit.Assert.assertNull
import org.junit.Test

class UserRepoTest {
    @Test
    fun findsNothingWhenEmpty() {
        val repo = UserRepo.create()
        assertNull(repo.find(1L))
    }
}
