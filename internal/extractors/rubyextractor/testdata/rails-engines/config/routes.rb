Rails.application.routes.draw do
  root to: 'home#index'

  namespace :admin do
    resources :photos
  end

  draw :api

  scope '/portal' do
    mount Blog::Engine, at: '/blog'
  end
  mount Blog::Engine, at: '/again'
  mount Sidekiq::Web => '/sidekiq'
end
