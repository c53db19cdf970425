Rails.application.routes.draw do
  root to: 'home#index'

  concern :commentable do
    resources :comments, only: [:index, :create]
  end

  namespace :admin do
    resources :photos
  end

  resources :posts, param: :slug, concerns: :commentable do
    resources :revisions, only: [:index, :show], shallow: true
    member do
      post :publish
    end
    collection do
      get :search
    end
    get :preview, on: :member
  end

  resource :profile, controller: 'profiles', except: [:destroy, :edit]
  resources :photos, path: 'images', module: 'media', only: :show

  scope '/api', module: :api, controller: :status do
    get 'ping', action: :ping
    match 'health(.:format)', to: 'health#show', via: [:get, :head]
  end

  devise_for :users
  authenticate :user do
    mount Sidekiq::Web => '/sidekiq'
  end
  mount HealthApp, at: '/healthz'

  if Rails.env.development?
    get 'debug/routes'
  end

  not_a_route_word :ignored
end
