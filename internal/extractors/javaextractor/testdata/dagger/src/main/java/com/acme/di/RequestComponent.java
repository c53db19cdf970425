package com.acme.di;

import dagger.BindsInstance;
import dagger.Subcomponent;
import javax.inject.Named;

@RequestScope
@Subcomponent
public interface RequestComponent {

    RequestHandler handler();

    @Subcomponent.Factory
    interface Factory {
        RequestComponent create(@BindsInstance @Named("requestId") String requestId);
    }
}
