export default defineComponent({
  setup() {
    return () => null
  },
})
