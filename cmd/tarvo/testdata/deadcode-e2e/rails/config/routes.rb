Rails.application.routes.draw do
  resources :articles, only: [:index, :show]
  # A singular resource: ProfilesController#show handles it.
  resource :profile, only: [:show]
  # A match route naming its controller and action by options.
  match 'settings', :controller => 'settings', :action => 'index', :via => :get
  namespace :api do
    namespace :v1 do
      resources :users, only: [:index]
    end
  end
end
