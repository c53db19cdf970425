package com.example.api

import com.example.data.User
import retrofit2.http.Body
import retrofit2.http.GET
import retrofit2.http.POST
import retrofit2.http.Path

const val BASE_URL = "https://api.example.com/"

interface UserApi {
    @GET("users/{id}")
    suspend fun user(@Path("id") id: Long): User

    @POST("users")
    suspend fun create(@Body user: User): User

    // The health probe lives on another host, behind basic auth.
    @GET("https://user:secret@api.example.com/v1/health/")
    suspend fun health(): String

    @GET("search?q={q}")
    suspend fun search(@Path("q") q: String): List<User>
}
