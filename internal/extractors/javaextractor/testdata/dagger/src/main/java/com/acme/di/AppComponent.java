package com.acme.di;

import dagger.Component;
import javax.inject.Singleton;

@Singleton
@Component(modules = AppModule.class)
public interface AppComponent {

    Greeter greeter();

    RequestComponent.Factory requests();

    @Component.Factory
    interface Factory {
        AppComponent create();
    }
}
