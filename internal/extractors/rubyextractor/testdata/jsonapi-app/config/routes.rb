Rails.application.routes.draw do
  namespace :api do
    jsonapi_resources :blog_posts do
      jsonapi_resources :comments, only: [:index]
    end
    jsonapi_resources :comments
    jsonapi_resources :authors, except: [:destroy]
    jsonapi_resource :settings, only: [:show]
  end
end
