Rails.application.routes.draw do
  resources :articles, only: [:index, :show]
  # A singular resource: ProfilesController#show handles it.
  resource :profile, only: [:show]
end
