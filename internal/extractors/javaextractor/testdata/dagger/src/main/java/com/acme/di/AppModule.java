package com.acme.di;

import dagger.Module;
import dagger.Provides;
import java.time.Clock;
import javax.inject.Named;
import javax.inject.Singleton;

@Module(subcomponents = RequestComponent.class)
public class AppModule {

    @Provides
    @Singleton
    static Clock clock() {
        return Clock.systemUTC();
    }

    @Provides
    @Named("greeting")
    String greeting() {
        return "Hello";
    }
}
