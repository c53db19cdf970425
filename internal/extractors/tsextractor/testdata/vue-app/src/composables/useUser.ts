import { ref } from 'vue'

export function useUser(id: string) {
  const name = ref(id)
  return { name }
}
