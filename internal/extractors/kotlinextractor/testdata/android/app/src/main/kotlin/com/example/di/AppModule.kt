package com.example.di

import android.content.Context
import androidx.room.Room
import com.example.api.BASE_URL
import com.example.api.UserApi
import com.example.data.AppDatabase
import com.example.data.UserDao
import dagger.Module
import dagger.Provides
import dagger.hilt.InstallIn
import dagger.hilt.android.qualifiers.ApplicationContext
import dagger.hilt.components.SingletonComponent
import javax.inject.Singleton
import retrofit2.Retrofit

@Module
@InstallIn(SingletonComponent::class)
object AppModule {
    @Provides
    @Singleton
    fun database(@ApplicationContext context: Context): AppDatabase =
        Room.databaseBuilder(context, AppDatabase::class.java, "app.db").build()

    @Provides
    fun userDao(db: AppDatabase): UserDao = db.userDao()

    @Provides
    @Singleton
    fun userApi(): UserApi =
        Retrofit.Builder().baseUrl(BASE_URL).build().create(UserApi::class.java)
}
